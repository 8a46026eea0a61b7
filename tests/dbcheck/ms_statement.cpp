#include "tests/dbcheck/ms_statement.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "tests/dbcheck/bare_name.h"

namespace vandrel::testing {
namespace {

// A category group of more values is an IN list.
constexpr size_t kLongestOrList = 8;

std::string dots_to_underscores(std::string s) {
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

std::string identifier(const std::string& raw) {
  std::string name = dots_to_underscores(raw);
  if (written_bare(name)) return name;
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

std::string literal_body(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string fixed6(double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%lf", v);
  return buf;
}

// A predicted real: six decimals unless they are more than one part in a
// million away, then the shortest exact text.
std::string output_text(double v) {
  std::string six = fixed6(v);
  if (std::fabs(std::strtod(six.c_str(), nullptr) - v) <= std::fabs(v) * 1e-6) return six;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string bound(double v) {
  if (std::isinf(v)) return v < 0 ? "-1000000000000000" : "1000000000000000";
  std::string six = fixed6(v);
  if (std::strtod(six.c_str(), nullptr) == v) return six;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const std::string& text(const Value& v) { return std::get<std::string>(v); }

bool empty_key(const Value& v) {
  return std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty();
}

}  // namespace

std::string expected_ms_statement(const RuleTable& rules, const std::string& target,
                                  const std::string& result, const MsFills& fills) {
  // Rules: runs of rows with equal keys; leading rows with an empty key
  // belong to none.
  std::vector<std::pair<size_t, size_t>> list;
  for (size_t i = 0; i < rules.rows.size(); ++i) {
    bool starts = i == 0 ? !empty_key(rules.rows[0][0]) : rules.rows[i][0] != rules.rows[i - 1][0];
    if (starts) {
      if (!list.empty()) list.back().second = i - 1;
      list.push_back({i, i});
    }
  }
  if (!list.empty()) list.back().second = rules.rows.size() - 1;

  std::vector<std::string> conditions;
  for (auto [first, last] : list) {
    std::string when;
    for (size_t a = first; a <= last;) {
      const auto& row = rules.rows[a];
      const std::string variable = dots_to_underscores(text(row[1]));
      std::string condition;
      size_t b = a;
      if (!text(row[2]).empty()) {
        while (b < last && dots_to_underscores(text(rules.rows[b + 1][1])) == variable) ++b;
        if (b - a + 1 > kLongestOrList) {
          condition = identifier(text(row[1])) + " IN (";
          for (size_t m = a; m <= b; ++m) condition += (m == a ? "'" : ", '") + literal_body(text(rules.rows[m][2])) + "'";
          condition += ")";
        } else {
          for (size_t m = a; m <= b; ++m) {
            condition += (m == a ? "" : " or ") + identifier(text(rules.rows[m][1])) + " = '" +
                         literal_body(text(rules.rows[m][2])) + "'";
          }
        }
        condition = "(" + condition + ")";
      } else {
        const std::string name = identifier(text(row[1]));
        const double lower = std::get<double>(row[3]);
        const double upper = std::get<double>(row[4]);
        // An open side is left out beside a finite bound beyond its +-10^15.
        if (upper == HUGE_VAL && std::isfinite(lower) && lower >= 1e15) {
          condition = "(" + name + " > " + bound(lower) + ")";
        } else if (lower == -HUGE_VAL && std::isfinite(upper) && upper <= -1e15) {
          condition = "(" + name + " <= " + bound(upper) + ")";
        } else {
          condition = "(" + name + " > " + bound(lower) + " and " + name + " <= " + bound(upper) + ")";
        }
      }
      when += (when.empty() ? "when " : " and ") + condition;
      a = b + 1;
    }
    conditions.push_back(when);
  }

  std::string out = rules.columns.size() > 5 ? "SELECT\n" : "SELECT *\n";
  for (size_t j = 5; j < rules.columns.size(); ++j) {
    const int32_t type = rules.columns[j].type;
    out += (j == 5 ? "      " : "  , ") + identifier(rules.columns[j].name) + " = CASE\n";
    for (size_t k = 0; k < list.size(); ++k) {
      const Value& v = rules.rows[list[k].first][j];
      std::string value;
      if (type == kCategoryColumn) {
        value = "'" + literal_body(text(v)) + "'";
      } else if (type == kIntegerColumn) {
        value = " " + std::to_string(std::get<int32_t>(v)) + " ";
      } else {
        double d = std::get<double>(v);
        value = std::isfinite(d) ? " " + output_text(d) + " " : " NULL ";
      }
      out += "      " + conditions[k] + " then " + value + "\n";
    }
    std::string fill = type == kCategoryColumn ? "'" + literal_body(fills.text) + "'"
                       : type == kRealColumn   ? fills.real
                                               : fills.integer;
    out += "      ELSE " + fill + "\n  END\n\n";
  }
  out += "INTO " + result + "\n\nFROM " + target + ";\n";
  return out;
}

}  // namespace vandrel::testing
