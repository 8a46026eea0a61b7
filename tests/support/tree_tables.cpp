#include "tests/support/tree_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

namespace vandrel::testing {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Thresholds on a grid that "%lf" writes exactly.
double grid(int i) { return i * 0.25 - 25.0; }
constexpr int kGridSize = 201;

struct Box {
  std::vector<std::pair<double, double>> ranges;   // per numeric variable
  std::vector<std::vector<std::string>> allowed;   // per category variable
  std::vector<bool> numeric_used, category_used;   // tested on the path
};

class TreeMaker {
 public:
  TreeMaker(const TreeTableOptions& o, Scenario* s) : o_(o), s_(s), rng_(o.seed) {}

  void make() {
    std::vector<std::string> names = {"x0", "Petal.Length", "x y", "q\"uote", "br]acket", "age",
                                      "income.total", "n7", "n8", "n9"};
    std::vector<std::string> cats = {"Color", "O'Hara", "back`tick", "c3"};
    if (o_.awkward_names) {
      cats.push_back("\x94\x84\x8F\xE3");
      names.push_back("\x95\x5C x");
    } else {
      names = {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11"};
      cats = {"c0", "c1", "c2", "c3"};
    }
    std::shuffle(names.begin(), names.end(), rng_);
    std::shuffle(cats.begin(), cats.end(), rng_);
    for (int i = 0; i < o_.numeric_variables; ++i) numeric_.push_back(names[i % names.size()] + (i >= static_cast<int>(names.size()) ? std::to_string(i) : ""));
    for (int i = 0; i < o_.category_variables; ++i) category_.push_back(cats[i % cats.size()] + (i >= static_cast<int>(cats.size()) ? std::to_string(i) : ""));
    values_ = {"a", "b", "setosa", "O'Neil", "ver.2", "red", "blue", "%", ""};
    if (o_.awkward_names) values_.push_back("\x83\x5C\x83t");

    RuleTable& t = s_->rules;
    t.columns = {{"rule", kIntegerColumn},
                 {"variable", kCategoryColumn},
                 {"category", kCategoryColumn},
                 {"lower", kRealColumn},
                 {"upper", kRealColumn}};
    const int32_t kTypes[] = {kCategoryColumn, kRealColumn, kIntegerColumn, kRealColumn, kCategoryColumn};
    for (int i = 0; i < o_.outputs; ++i) t.columns.push_back({"out" + std::to_string(i) + (i == 1 ? ".p" : ""), kTypes[i % 5]});

    Box box;
    box.ranges.assign(numeric_.size(), {-kInf, kInf});
    box.allowed.assign(category_.size(), values_);
    box.numeric_used.assign(numeric_.size(), false);
    box.category_used.assign(category_.size(), false);
    grow(box, o_.leaves);
    data();
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  void grow(Box box, int leaves) {
    if (leaves <= 1 || !split(box, leaves)) leaf(box);
  }

  bool split(const Box& box, int leaves) {
    const int left = 1 + static_cast<int>(pick(static_cast<size_t>(leaves - 1)));
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!category_.empty() && chance(o_.category_splits)) {
        size_t c = pick(category_.size());
        std::vector<std::string> values = box.allowed[c];
        if (values.size() < 2) continue;
        std::shuffle(values.begin(), values.end(), rng_);
        size_t cut = 1 + pick(values.size() - 1);
        std::vector<std::string> a(values.begin(), values.begin() + cut), b(values.begin() + cut, values.end());
        // A group begins with a non-empty value: "" never stands alone.
        auto alone = [](const std::vector<std::string>& v) { return v.size() == 1 && v[0].empty(); };
        if (alone(a) || alone(b)) continue;
        Box l = box, r = box;
        l.allowed[c] = a;
        r.allowed[c] = b;
        l.category_used[c] = r.category_used[c] = true;
        grow(l, left);
        grow(r, leaves - left);
        return true;
      }
      size_t v = pick(numeric_.size());
      std::vector<double> inside;
      for (int i = 0; i < kGridSize; ++i)
        if (grid(i) > box.ranges[v].first && grid(i) < box.ranges[v].second) inside.push_back(grid(i));
      if (inside.empty()) continue;
      double t = inside[pick(inside.size())];
      Box l = box, r = box;
      l.ranges[v].second = t;
      r.ranges[v].first = t;
      l.numeric_used[v] = r.numeric_used[v] = true;
      grow(l, left);
      grow(r, leaves - left);
      return true;
    }
    return false;
  }

  void leaf(const Box& box) {
    ++leaf_number_;
    if (chance(o_.left_out)) return;
    std::vector<Value> outputs;
    const std::vector<std::string> labels = {"setosa", "versicolor", "virginica", "O'Neil", "100%"};
    for (size_t j = 5; j < s_->rules.columns.size(); ++j) {
      int32_t type = s_->rules.columns[j].type;
      if (type == kCategoryColumn) outputs.emplace_back(labels[pick(labels.size())]);
      else if (type == kIntegerColumn) outputs.emplace_back(static_cast<int32_t>(pick(2001)) - 1000);
      else outputs.emplace_back((static_cast<double>(pick(1601)) - 800) / 8);
    }
    std::vector<std::vector<Value>> rows;
    // The path's conditions, in a shuffled variable order.
    std::vector<std::pair<bool, size_t>> tested;
    for (size_t v = 0; v < numeric_.size(); ++v)
      if (box.numeric_used[v]) tested.push_back({true, v});
    for (size_t c = 0; c < category_.size(); ++c)
      if (box.category_used[c]) tested.push_back({false, c});
    if (tested.empty()) tested.push_back({true, 0});  // a single leaf: one open range
    std::shuffle(tested.begin(), tested.end(), rng_);
    for (auto [numeric, i] : tested) {
      if (numeric) {
        rows.push_back({Value(), numeric_[i], std::string(), box.ranges[i].first, box.ranges[i].second});
      } else {
        std::vector<std::string> group = box.allowed[i];
        std::shuffle(group.begin(), group.end(), rng_);
        std::stable_partition(group.begin(), group.end(), [](const std::string& v) { return !v.empty(); });
        for (const std::string& v : group) rows.push_back({Value(), category_[i], v, 0.0, 0.0});
      }
    }
    for (auto& row : rows) {
      row[0] = static_cast<int32_t>(leaf_number_);
      for (const Value& v : outputs) row.push_back(v);
      s_->rules.rows.push_back(std::move(row));
    }
  }

  void data() {
    DataTable& d = s_->data;
    for (const std::string& n : category_) d.columns.push_back({column_name_of_variable(n), true});
    for (const std::string& n : numeric_) d.columns.push_back({column_name_of_variable(n), false});
    for (int i = 0; i < o_.data_rows; ++i) {
      std::vector<Value> row;
      for (size_t c = 0; c < category_.size(); ++c) {
        if (chance(0.05)) row.emplace_back(std::monostate());
        else if (chance(0.05)) row.emplace_back(std::string("zzz"));
        else row.emplace_back(values_[pick(values_.size())]);
      }
      for (size_t c = 0; c < numeric_.size(); ++c) {
        double x = grid(static_cast<int>(pick(kGridSize)));
        int how = static_cast<int>(pick(6));
        if (how == 1) x = std::nextafter(x, kInf);
        if (how == 2) x = std::nextafter(x, -kInf);
        if (how == 3) x += 0.125;
        if (chance(0.02)) x = chance(0.5) ? 2e15 : -2e15;  // beyond the open sides
        if (chance(0.05)) row.emplace_back(std::monostate());
        else row.emplace_back(x);
      }
      d.rows.push_back(std::move(row));
    }
  }

  const TreeTableOptions& o_;
  Scenario* s_;
  std::mt19937 rng_;
  std::vector<std::string> numeric_, category_, values_;
  int leaf_number_ = 0;
};

}  // namespace

Scenario make_tree_scenario(const TreeTableOptions& options) {
  Scenario s;
  TreeMaker(options, &s).make();
  return s;
}

int case_nesting(std::string_view sql) {
  int depth = 0, deepest = 0;
  auto word_at = [&](size_t i, std::string_view w) {
    if (i + w.size() > sql.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(sql[i + k])) != w[k]) return false;
    auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    return (i == 0 || !is_word(sql[i - 1])) && (i + w.size() == sql.size() || !is_word(sql[i + w.size()]));
  };
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == close) {
          if (i + 1 < sql.size() && sql[i + 1] == close) ++i;
          else break;
        }
      }
    } else if (word_at(i, "CASE")) {
      deepest = std::max(deepest, ++depth);
      i += 3;
    } else if (word_at(i, "END")) {
      --depth;
      i += 2;
    }
  }
  return deepest;
}

namespace {

// The five condition columns and output y; rows of rule k with their
// ranges on x1 and x2.
struct BoxRules {
  RuleTable table;
  BoxRules() {
    table.columns = {{"rule", kIntegerColumn}, {"variable", kCategoryColumn}, {"category", kCategoryColumn},
                     {"lower", kRealColumn},   {"upper", kRealColumn},        {"y", kCategoryColumn}};
  }
  bool shared_group = false;
  void rule(int32_t k, const std::pair<double, double>& x1, const std::pair<double, double>& x2) {
    const std::string y = "r" + std::to_string(k);
    table.rows.push_back({k, std::string("x1"), std::string(), x1.first, x1.second, y});
    if (shared_group) {
      for (const char* value : {"a", "B", "b "}) table.rows.push_back({k, std::string("c"), std::string(value), 0.0, 0.0, y});
    }
    table.rows.push_back({k, std::string("x2"), std::string(), x2.first, x2.second, y});
  }
};

void balanced_part(BoxRules* out, std::pair<double, double> x1, std::pair<double, double> x2, int first, int leaves,
                   int depth) {
  if (leaves == 1) {
    out->rule(static_cast<int32_t>(out->table.rows.size() / 2 + 1), x1, x2);  // two rows a rule
    return;
  }
  const int left = leaves / 2;
  // Thresholds between the leaves' numbers keep every split distinct.
  const double t = first + left - 0.5;
  auto& range = depth % 2 == 0 ? x1 : x2;
  const auto whole = range;
  range = {whole.first, t};
  balanced_part(out, x1, x2, first, left, depth + 1);
  range = {t, whole.second};
  balanced_part(out, x1, x2, first + left, leaves - left, depth + 1);
}

}  // namespace

RuleTable chain_tree_rules(int leaves, bool shared_group) {
  BoxRules out;
  out.shared_group = shared_group;
  std::pair<double, double> x1{-kInf, kInf}, x2{-kInf, kInf};
  for (int i = 0; i + 1 < leaves; ++i) {
    auto& range = i % 2 == 0 ? x1 : x2;
    const double t = i + (i % 2 == 0 ? 1.0 : 1.25);
    const auto whole = range;
    range.second = t;
    out.rule(i + 1, x1, x2);
    range = {t, whole.second};
  }
  out.rule(leaves, x1, x2);
  return out.table;
}

RuleTable balanced_tree_rules(int leaves) {
  BoxRules out;
  balanced_part(&out, {-kInf, kInf}, {-kInf, kInf}, 0, leaves, 0);
  return out.table;
}

}  // namespace vandrel::testing
