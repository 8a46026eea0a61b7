#include "tests/support/rule_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>

#include "common/coding.h"
#include "tests/support/sheets.h"

namespace vandrel::testing {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Rule {
  size_t first;
  size_t last;
};

std::vector<Rule> rules_of(const RuleTable& table) {
  std::vector<Rule> rules;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    // The first row starts a rule, whatever its key.
    bool starts = i == 0 || table.rows[i][0] != table.rows[i - 1][0];
    if (starts) {
      if (!rules.empty()) rules.back().last = i - 1;
      rules.push_back({i, i});
    }
  }
  if (!rules.empty()) rules.back().last = table.rows.size() - 1;
  return rules;
}

const std::string& text_of(const Value& v) { return std::get<std::string>(v); }

double number_of(const Value& v) {
  if (std::holds_alternative<double>(v)) return std::get<double>(v);
  if (std::holds_alternative<int32_t>(v)) return std::get<int32_t>(v);
  return std::nan("");
}

double written_bound(const Value& v) {
  double d = number_of(v);
  if (d == kInf) return 1e15;
  if (d == -kInf) return -1e15;
  return d;
}

int data_column(const DataTable& data, const std::string& name) {
  for (size_t c = 0; c < data.columns.size(); ++c)
    if (data.columns[c].name == name) return static_cast<int>(c);
  return -1;
}

}  // namespace

std::string readable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x80 || c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string column_name_of_variable(const std::string& variable) {
  std::string name = variable;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::unique_ptr<DataSheet> make_sheet(const RuleTable& table) {
  auto sheet = std::make_unique<DataSheet>(1000);
  std::vector<const char*> names;
  std::vector<int32_t> types;
  for (const TableColumn& c : table.columns) {
    names.push_back(c.name.c_str());
    types.push_back(c.type);
  }
  if (!sheet->create_columns(static_cast<int>(names.size()), names.data(), types.data(),
                             static_cast<int>(table.rows.size())))
    return nullptr;
  sheet->init_categories();
  const bool filled = fill_sheet(
      *sheet, types, table.rows.size(),
      [&](size_t i, size_t j, char* at) {
        const Value& v = table.rows[i][j];
        if (types[j] == kRealColumn) {
          encode_double(at, number_of(v));
        } else if (types[j] == kIntegerColumn) {
          encode_int32(at, std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : 0);
        }
      },
      [&](size_t i, size_t j) {
        const Value& v = table.rows[i][j];
        return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
      });
  if (!filled) return nullptr;
  return sheet;
}

Scenario make_scenario(const RuleTableOptions& options) {
  std::mt19937 rng(options.seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  // Names: plain, needing delimiting, with dots, with Shift-JIS characters.
  std::vector<std::string> names = {"Color", "Petal.Length", "x1", "Sepal_Width", "x y", "1st", "q\"uote",
                                    "a-b", "per%cent", "br]acket", "back`tick", "x); DROP TABLE t; --",
                                    "O'Hara", "age", "income.total", "_z"};
  if (options.shift_jis) {
    names.push_back("\x94\x84\x8F\xE3");          // two double-byte characters, bare
    names.push_back("\xB1\xB2\xB3");              // single-byte katakana
    names.push_back("\x95\x5C x");                // a trail byte 0x5C, delimited
  }
  std::shuffle(names.begin(), names.end(), rng);
  std::set<std::string> used;
  auto take_name = [&]() {
    for (const std::string& n : names) {
      std::string key = lower_ascii(column_name_of_variable(n));
      if (used.insert(key).second) return n;
    }
    std::string n = "v" + std::to_string(used.size());
    used.insert(n);
    return n;
  };

  std::vector<std::string> values = {"a", "b", "setosa", "O'Neil", "100%", "it''s", "%", "x_y", "ver.2", "red", "blue"};
  if (options.backslashes) values.push_back("back\\slash");
  if (options.shift_jis) {
    values.push_back("\x83\x5C\x83t\x83g");  // a trail byte 0x5C
    values.push_back("\x95\x5C");
    values.push_back("\xB1");
  }
  std::vector<double> thresholds = {-3.5, 0.0, 0.0012345, 2.45, 2.4500000476837158, 1e-7, 5.1, 100.25,
                                    0.1 + 0.2, -0.75};

  Scenario s;
  int category_vars = 2 + static_cast<int>(pick(2));
  int numeric_vars = 2 + static_cast<int>(pick(2));
  std::vector<std::string> cat_names, num_names;
  for (int i = 0; i < category_vars; ++i) cat_names.push_back(take_name());
  for (int i = 0; i < numeric_vars; ++i) num_names.push_back(take_name());

  RuleTable& t = s.rules;
  bool text_keys = chance(0.3);
  t.columns = {{"rule", text_keys ? kCategoryColumn : kIntegerColumn},
               {"variable", kCategoryColumn},
               {"category", kCategoryColumn},
               {"lower", kRealColumn},
               {"upper", kRealColumn}};
  int outputs = 1 + static_cast<int>(pick(4));
  const int32_t kTypes[] = {kCategoryColumn, kIntegerColumn, kRealColumn};
  for (int o = 0; o < outputs; ++o) t.columns.push_back({take_name(), kTypes[o < 3 ? o : pick(3)]});

  auto bound = [&](bool lower) {
    if (chance(0.2)) return lower ? -kInf : kInf;
    return thresholds[pick(thresholds.size())];
  };
  int previous_key = 0;
  for (int r = 0; r < options.rules; ++r) {
    // Keys follow one another; now and then an earlier key comes back.
    int key = r + 1;
    if (r >= 2 && chance(0.1)) key = previous_key - 1;
    if (key == previous_key) key = r + 1;
    previous_key = key;
    Value key_value = text_keys ? Value(std::string("r") + std::to_string(key)) : Value(static_cast<int32_t>(key));

    std::vector<Value> outputs_of_rule;
    for (int o = 0; o < outputs; ++o) {
      int32_t type = t.columns[5 + o].type;
      if (type == kCategoryColumn) {
        outputs_of_rule.push_back(values[pick(values.size())]);
      } else if (type == kIntegerColumn) {
        outputs_of_rule.push_back(static_cast<int32_t>(pick(2001)) - 1000);
      } else {
        double d = (static_cast<double>(pick(1601)) - 800) / 8;
        if (chance(0.05)) d = chance(0.5) ? kInf : -kInf;
        if (chance(0.03)) d = std::nan("");
        outputs_of_rule.push_back(d);
      }
    }

    std::vector<std::vector<Value>> rows;
    int conditions = 1 + static_cast<int>(pick(3));
    for (int c = 0; c < conditions; ++c) {
      if (chance(0.5)) {
        std::string var = cat_names[pick(cat_names.size())];
        int members = 1 + static_cast<int>(pick(3));
        for (int m = 0; m < members; ++m)
          rows.push_back({Value(), var, values[pick(values.size())], 0.0, 0.0});
        if (chance(0.15)) rows.push_back({Value(), var, std::string(), 0.0, 0.0});  // joins the group
      } else {
        std::string var = num_names[pick(num_names.size())];
        double lo = bound(true), hi = bound(false);
        if (lo > hi && chance(0.8)) std::swap(lo, hi);
        rows.push_back({Value(), var, std::string(), lo, hi});
      }
    }
    for (auto& row : rows) {
      row[0] = key_value;
      for (const Value& v : outputs_of_rule) row.push_back(v);
      t.rows.push_back(std::move(row));
    }
  }

  // The data table: every variable, values on, beside and away from the
  // bounds and the category values, with NULLs.
  DataTable& d = s.data;
  for (const std::string& n : cat_names) d.columns.push_back({column_name_of_variable(n), true});
  for (const std::string& n : num_names) d.columns.push_back({column_name_of_variable(n), false});
  for (int i = 0; i < options.data_rows; ++i) {
    std::vector<Value> row;
    for (size_t c = 0; c < cat_names.size(); ++c) {
      if (chance(0.05)) row.emplace_back(std::monostate());
      else if (chance(0.07)) row.emplace_back(std::string());
      else if (chance(0.08)) row.emplace_back(std::string("zzz"));
      else row.emplace_back(values[pick(values.size())]);
    }
    for (size_t c = 0; c < num_names.size(); ++c) {
      double x = thresholds[pick(thresholds.size())];
      int how = static_cast<int>(pick(5));
      if (how == 1) x = std::nextafter(x, kInf);
      if (how == 2) x = std::nextafter(x, -kInf);
      if (how == 3) x = std::uniform_real_distribution<double>(-10, 110)(rng);
      if (chance(0.05)) row.emplace_back(std::monostate());
      else row.emplace_back(x);
    }
    d.rows.push_back(std::move(row));
  }
  return s;
}

int first_matching_rule(const RuleTable& rules, const DataTable& data, size_t row) {
  std::vector<Rule> list = rules_of(rules);
  const std::vector<Value>& values = data.rows[row];
  for (size_t k = 0; k < list.size(); ++k) {
    bool holds = true;
    for (size_t a = list[k].first; a <= list[k].last && holds;) {
      const auto& r = rules.rows[a];
      std::string variable = column_name_of_variable(text_of(r[1]));
      int c = data_column(data, variable);
      const Value* x = c >= 0 ? &values[c] : nullptr;
      size_t b = a;
      if (!text_of(r[2]).empty()) {
        while (b < list[k].last && column_name_of_variable(text_of(rules.rows[b + 1][1])) == variable) ++b;
        bool any = false;
        for (size_t m = a; m <= b; ++m)
          any = any || (x != nullptr && std::holds_alternative<std::string>(*x) &&
                        std::get<std::string>(*x) == text_of(rules.rows[m][2]));
        holds = any;
      } else {
        // Infinite bounds are written as -1e15 and 1e15: values beyond
        // them meet no rule.
        holds = x != nullptr && std::holds_alternative<double>(*x) && std::get<double>(*x) > written_bound(r[3]) &&
                std::get<double>(*x) <= written_bound(r[4]);
      }
      a = b + 1;
    }
    if (holds) return static_cast<int>(k);
  }
  return -1;
}

std::vector<Value> predict(const RuleTable& rules, const DataTable& data, size_t row, const Fills& fills) {
  std::vector<Value> out;
  int k = first_matching_rule(rules, data, row);
  std::vector<Rule> list = rules_of(rules);
  for (size_t j = 5; j < rules.columns.size(); ++j) {
    int32_t type = rules.columns[j].type;
    if (k < 0) {
      if (type == kCategoryColumn) out.emplace_back(fills.text);
      else if (type == kIntegerColumn) out.emplace_back(fills.integer);
      else out.emplace_back(fills.real);
      continue;
    }
    const Value& v = rules.rows[list[k].first][j];
    if (type == kRealColumn && !std::isfinite(number_of(v))) out.emplace_back(std::monostate());
    else out.push_back(v);
  }
  return out;
}

std::string describe(const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (std::holds_alternative<std::string>(value)) return "'" + readable(std::get<std::string>(value)) + "'";
  if (std::holds_alternative<int32_t>(value)) return std::to_string(std::get<int32_t>(value));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(value));
  return buf;
}

std::string describe_data_row(const DataTable& data, size_t row) {
  std::string out = "row " + std::to_string(row) + ":";
  for (size_t c = 0; c < data.columns.size(); ++c)
    out += " " + readable(data.columns[c].name) + "=" + describe(data.rows[row][c]);
  return out;
}

std::string describe_rule(const RuleTable& rules, int rule) {
  std::vector<Rule> list = rules_of(rules);
  if (rule < 0 || static_cast<size_t>(rule) >= list.size()) return "no rule";
  std::string out = "rule " + std::to_string(rule) + ":";
  for (size_t i = list[rule].first; i <= list[rule].last; ++i) {
    out += "\n  ";
    for (const Value& v : rules.rows[i]) out += describe(v) + " ";
  }
  return out;
}

}  // namespace vandrel::testing
