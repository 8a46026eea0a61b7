#include "generator/rule_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "generator/CVandrel.h"
#include "generator/sql_text.h"

namespace vandrel::tree {

namespace {

// What one rule says about one variable.
struct VariableFacts {
  int variable = 0;
  bool range = false;       // a range row on it, every bound a number
  bool bad_bound = false;   // a range row with a bound that is not a number
  double lower = -HUGE_VAL;  // the largest lower bound
  double upper = HUGE_VAL;   // the smallest upper bound
  int32_t upper_row = -1;   // the row that gives it
  bool group = false;       // a category group on it
  int32_t group_first = -1;  // the first such group
  int32_t group_last = -1;
};

class Recovery {
 public:
  Recovery(const CVandrel& g, int cap) : g_(g), cap_(cap) {
    facts_.resize(static_cast<size_t>(g.rule_count));
    for (int32_t k = 0; k < g.rule_count; ++k) {
      for (const Condition& c : conditions_of(g, k)) {
        const char* name = g.cells[c.first][g.variable_column];
        auto [it, added] = variables_.emplace(name, static_cast<int>(variables_.size()));
        if (added) variable_rows_.push_back(c.first);
        VariableFacts& f = facts_for(k, it->second);
        if (c.category) {
          if (!f.group) {
            f.group = true;
            f.group_first = c.first;
            f.group_last = c.last;
          }
          continue;
        }
        const char* lo = g.cells[c.first][g.lower_column];
        const char* hi = g.cells[c.first][g.upper_column];
        if (!sql::is_number_literal(lo) || !sql::is_number_literal(hi)) {
          f.bad_bound = true;
          continue;
        }
        f.range = true;
        f.lower = std::max(f.lower, std::strtod(lo, nullptr));
        double up = std::strtod(hi, nullptr);
        if (up < f.upper || f.upper_row < 0) {
          f.upper = up;
          f.upper_row = c.first;
        }
      }
    }
  }

  std::unique_ptr<Node> build(std::vector<int32_t> rules, int level) {
    auto root = std::make_unique<Node>();
    Node* node = root.get();
    // The side of a split that fails its condition continues the same
    // CASE: walked here, not by recursion, so a long chain costs no stack.
    for (;;) {
      node->level = level;
      std::vector<int32_t> then_rules, else_rules;
      if (rules.size() < 2 || level >= cap_ || !split(rules, node, &then_rules, &else_rules)) {
        node->kind = Node::Kind::kRules;
        node->rules = std::move(rules);
        return root;
      }
      node->then_side = build(std::move(then_rules), level + 1);
      node->else_side = std::make_unique<Node>();
      node = node->else_side.get();
      rules = std::move(else_rules);
    }
  }

 private:
  VariableFacts& facts_for(int32_t rule, int variable) {
    std::vector<VariableFacts>& list = facts_[rule];
    for (VariableFacts& f : list)
      if (f.variable == variable) return f;
    list.push_back(VariableFacts());
    list.back().variable = variable;
    return list.back();
  }
  const VariableFacts* find(int32_t rule, int variable) const {
    for (const VariableFacts& f : facts_[rule])
      if (f.variable == variable) return &f;
    return nullptr;
  }

  // The most balanced clean split of `rules`, written into `node`; false
  // when there is none.
  bool split(const std::vector<int32_t>& rules, Node* node, std::vector<int32_t>* then_rules,
             std::vector<int32_t>* else_rules) {
    const size_t n = rules.size();
    std::vector<int> ranges(variables_.size(), 0), groups(variables_.size(), 0);
    for (int32_t k : rules) {
      for (const VariableFacts& f : facts_[k]) {
        if (f.range && !f.bad_bound) ++ranges[f.variable];
        if (f.group) ++groups[f.variable];
      }
    }
    size_t best = n;  // the larger side of the best split so far
    for (size_t v = 0; v < variables_.size(); ++v) {
      if (ranges[v] == static_cast<int>(n)) numeric(rules, static_cast<int>(v), node, &best);
      if (groups[v] == static_cast<int>(n)) category(rules, static_cast<int>(v), node, &best);
    }
    if (best == n) return false;
    for (int32_t k : rules) {
      bool then = false;
      const VariableFacts* f = find(k, variable_of(node));
      if (node->kind == Node::Kind::kNumeric) {
        then = f->upper <= node->threshold;
      } else {
        std::string key = category_key(g_.cells[f->group_first][g_.category_column]);
        then = chosen_keys_.count(key) > 0;
      }
      (then ? then_rules : else_rules)->push_back(k);
    }
    if (node->kind == Node::Kind::kCategory) {
      // The values of the "then" rules' groups, each distinct text once.
      node->value_rows.clear();
      std::unordered_set<std::string_view> seen;
      for (int32_t k : *then_rules) {
        const VariableFacts* f = find(k, variable_of(node));
        for (int32_t r = f->group_first; r <= f->group_last; ++r)
          if (seen.insert(g_.cells[r][g_.category_column]).second) node->value_rows.push_back(r);
      }
    }
    return true;
  }

  int variable_of(const Node* node) const { return variables_.at(g_.cells[node->variable_row][g_.variable_column]); }

  // Thresholds: rules sorted by upper bound; a cut after the i-th is clean
  // when every later rule's lower bound is at least the i-th upper bound.
  void numeric(const std::vector<int32_t>& rules, int v, Node* node, size_t* best) {
    const size_t n = rules.size();
    std::vector<const VariableFacts*> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = find(rules[i], v);
    std::sort(f.begin(), f.end(), [](const VariableFacts* a, const VariableFacts* b) { return a->upper < b->upper; });
    std::vector<double> later_lower(n + 1, HUGE_VAL);
    for (size_t i = n; i-- > 0;) later_lower[i] = std::min(later_lower[i + 1], f[i]->lower);
    for (size_t i = 0; i + 1 < n; ++i) {
      const double t = f[i]->upper;
      if (!(t < f[i + 1]->upper) || later_lower[i + 1] < t || std::fabs(t) >= vandrel::kOpenSide /* an open side is no threshold */) continue;
      const size_t larger = std::max(i + 1, n - i - 1);
      if (larger < *best) {
        *best = larger;
        node->kind = Node::Kind::kNumeric;
        node->variable_row = variable_rows_[v];
        node->threshold_row = f[i]->upper_row;
        node->threshold = t;
      }
    }
  }

  // Value sets: values that share a rule's group belong together; the
  // groups of such linked values are dealt to the two sides, the largest
  // first, each to the side with fewer rules so far.
  void category(const std::vector<int32_t>& rules, int v, Node* node, size_t* best) {
    std::unordered_map<std::string, size_t> ids;
    std::vector<size_t> parent;
    auto root_of = [&](size_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    std::vector<size_t> first_key(rules.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < rules.size(); ++i) {
      const VariableFacts* f = find(rules[i], v);
      for (int32_t r = f->group_first; r <= f->group_last; ++r) {
        std::string key = category_key(g_.cells[r][g_.category_column]);
        auto [it, added] = ids.emplace(key, parent.size());
        if (added) {
          parent.push_back(parent.size());
          names.push_back(key);
        }
        if (r == f->group_first) first_key[i] = it->second;
        else parent[root_of(it->second)] = root_of(first_key[i]);
      }
    }
    std::unordered_map<size_t, size_t> count;  // rules per linked set
    for (size_t i = 0; i < rules.size(); ++i) ++count[root_of(first_key[i])];
    if (count.size() < 2) return;
    std::vector<std::pair<size_t, size_t>> sets(count.begin(), count.end());
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    size_t then_count = 0, else_count = 0;
    std::vector<bool> then_set(parent.size(), false);
    for (const auto& [set, rules_in] : sets) {
      if (then_count <= else_count) {
        then_count += rules_in;
        then_set[set] = true;
      } else {
        else_count += rules_in;
      }
    }
    const size_t larger = std::max(then_count, else_count);
    if (larger >= *best) return;
    *best = larger;
    node->kind = Node::Kind::kCategory;
    node->variable_row = variable_rows_[v];
    chosen_keys_.clear();
    for (size_t id = 0; id < parent.size(); ++id)
      if (then_set[root_of(id)]) chosen_keys_.insert(names[id]);
  }

  const CVandrel& g_;
  const int cap_;
  std::vector<std::vector<VariableFacts>> facts_;
  std::unordered_map<std::string_view, int> variables_;
  std::vector<int32_t> variable_rows_;
  // The keys of the best category split's "then" side.
  std::unordered_set<std::string> chosen_keys_;
};

}  // namespace

std::vector<Condition> conditions_of(const CVandrel& g, int32_t rule) {
  std::vector<Condition> out;
  const int32_t last = g.rule_last[rule];
  for (int32_t a = g.rule_first[rule]; a <= last;) {
    int32_t b = a;
    const bool category = g.cells[a][g.category_column][0] != '\0';
    if (category) {
      while (b < last && std::strcmp(g.cells[b + 1][g.variable_column], g.cells[a][g.variable_column]) == 0) ++b;
    }
    out.push_back({a, b, category});
    a = b + 1;
  }
  return out;
}

std::unique_ptr<Node> recover(const CVandrel& generator, int max_depth) {
  std::vector<int32_t> rules(static_cast<size_t>(generator.rule_count));
  std::iota(rules.begin(), rules.end(), 0);
  Recovery recovery(generator, std::max(1, max_depth));
  return recovery.build(std::move(rules), 1);
}

int depth_of(const Node& node) {
  int depth = node.level;
  for (const Node* n = &node; n != nullptr; n = n->else_side.get())
    if (n->then_side != nullptr) depth = std::max(depth, depth_of(*n->then_side));
  return depth;
}

namespace {

// "name <= bound" or "name in ('a', 'b')".
std::string split_label(const CVandrel& g, const Node& n) {
  std::string out = g.cells[n.variable_row][g.variable_column];
  if (n.kind == Node::Kind::kNumeric) return out + " <= " + g.cells[n.threshold_row][g.upper_column];
  out += " in (";
  for (size_t i = 0; i < n.value_rows.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + std::string(g.cells[n.value_rows[i]][g.category_column]) + "'";
  }
  return out + ")";
}

// "rule 3: Species=setosa, Prob=1.000000"
std::string rule_label(const CVandrel& g, int32_t k) {
  std::string out = "rule " + std::string(g.cells[g.rule_first[k]][g.key_column]) + ":";
  for (int32_t n = 0; n < g.output_count && g.output_columns[n] > 0; ++n) {
    const int32_t column = g.output_columns[n] - 1;
    out += (n > 0 ? ", " : " ") + std::string(g.column_names[column]) + "=" + g.cells[g.rule_first[k]][column];
  }
  return out;
}

void text_of(const CVandrel& g, const Node& node, int indent, const char* side, std::string* out) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  if (node.kind == Node::Kind::kRules) {
    if (node.rules.size() == 1) {
      *out += pad + side + rule_label(g, node.rules[0]) + "\n";
      return;
    }
    *out += pad + side + "flat, " + std::to_string(node.rules.size()) + " rules in table order\n";
    for (int32_t k : node.rules) *out += pad + "  " + rule_label(g, k) + "\n";
    return;
  }
  *out += pad + side + split_label(g, node) + "\n";
  text_of(g, *node.then_side, indent + 1, "then: ", out);
  text_of(g, *node.else_side, indent + 1, "else: ", out);
}

std::string dot_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int dot_of(const CVandrel& g, const Node& node, int* next, std::string* out) {
  const int id = (*next)++;
  const std::string name = "n" + std::to_string(id);
  if (node.kind == Node::Kind::kRules) {
    std::string label = node.rules.size() == 1 ? "" : "flat, in table order\n";
    for (int32_t k : node.rules) label += rule_label(g, k) + "\n";
    label.pop_back();
    *out += "  " + name + " [shape=box, label=" + dot_quoted(label) + "];\n";
    return id;
  }
  *out += "  " + name + " [shape=ellipse, label=" + dot_quoted(split_label(g, node)) + "];\n";
  const int then_id = dot_of(g, *node.then_side, next, out);
  const int else_id = dot_of(g, *node.else_side, next, out);
  *out += "  " + name + " -> n" + std::to_string(then_id) + " [label=\"then\"];\n";
  *out += "  " + name + " -> n" + std::to_string(else_id) + " [label=\"else\"];\n";
  return id;
}

}  // namespace

std::string tree_text(CVandrel& generator, const Node& root) {
  std::string out;
  text_of(generator, root, 0, "", &out);
  return out;
}

std::string tree_dot(CVandrel& generator, const Node& root) {
  std::string out = "digraph rules {\n";
  int next = 0;
  dot_of(generator, root, &next, &out);
  return out + "}\n";
}

int depth_cap(int requested, const vandrel::sql::Dialect& dialect) {
  return requested > 0 && requested < dialect.case_depth_cap ? requested : dialect.case_depth_cap;
}

std::string category_key(const char* value) {
  std::string key(value);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  for (size_t i = 0; i < key.size(); ++i) {
    const size_t width = sql::sjis_char_length(std::string_view(key).substr(i));
    if (width == 1 && key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
    if (width == 2) ++i;
  }
  return key;
}

}  // namespace vandrel::tree
