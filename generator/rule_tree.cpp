#include "generator/rule_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "generator/open_side.h"
#include "generator/sql_text.h"

namespace vandrel::tree {

namespace {

// What one rule says about one variable.
struct Fact {
  double lower = -HUGE_VAL;  // the largest lower bound
  double upper = HUGE_VAL;   // the smallest upper bound
  int32_t rule = 0;
  int32_t variable = 0;
  int32_t upper_row = -1;    // the row that gives `upper`
  int32_t group_first = -1;  // the first category group on it
  int32_t group_last = -1;
  bool range = false;      // a range row on it
  bool bad_bound = false;  // a range row with a bound that is not a number
  bool group = false;      // a category group on it
  // Every range row on the variable has numbers for bounds.
  bool ranged() const { return range && !bad_bound; }
};

// The clean thresholds of one variable over a set of rules that all have a
// range on it, kept while rules leave the set. A threshold t (a rule's
// upper bound) is clean when no rule of the set has lower < t < upper, some
// rule has upper <= t and some upper > t; with the set's rules sorted by
// upper bound, t cuts after the p rules with upper <= t. The distinct upper
// bounds are the leaves of a segment tree that keeps, per leaf, how many
// rules have that upper bound and how many ranges hold it inside (a leaf
// with no rule, or an open side, counts as held), so the most balanced
// clean cut is found in logarithmic time and a rule leaves in logarithmic
// time.
class CutIndex {
 public:
  // `facts`: the set's facts on the variable, each rule once.
  CutIndex(const std::vector<Fact>& all, std::vector<int32_t> facts, std::vector<int32_t>* slot_of)
      : facts_(std::move(facts)) {
    std::sort(facts_.begin(), facts_.end(), [&](int32_t a, int32_t b) {
      const Fact& x = all[static_cast<size_t>(a)];
      const Fact& y = all[static_cast<size_t>(b)];
      return x.upper != y.upper ? x.upper < y.upper : x.rule < y.rule;
    });
    const size_t n = facts_.size();
    values_.reserve(n);
    position_.resize(n);
    covered_from_.resize(n);
    next_.resize(n);
    previous_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double upper = all[static_cast<size_t>(facts_[i])].upper;
      if (values_.empty() || values_.back() != upper) values_.push_back(upper);
      position_[i] = static_cast<int32_t>(values_.size() - 1);
      (*slot_of)[static_cast<size_t>(facts_[i])] = static_cast<int32_t>(i);
      next_[i] = i + 1 < n ? static_cast<int32_t>(i + 1) : -1;
      previous_[i] = static_cast<int32_t>(i) - 1;
    }
    first_ = n > 0 ? 0 : -1;
    last_ = static_cast<int32_t>(n) - 1;
    const size_t m = values_.size();
    leaves_ = 1;
    while (leaves_ < m) leaves_ *= 2;
    key_.assign(2 * leaves_, kHeld);
    add_.assign(2 * leaves_, 0);
    count_.assign(2 * leaves_, 0);
    // Leaves: the rules at each bound, and the ranges that hold it inside
    // (added up along the leaves from where each range begins to hold).
    std::vector<int32_t> change(m + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      ++count_[leaves_ + static_cast<size_t>(position_[i])];
      const double lower = all[static_cast<size_t>(facts_[i])].lower;
      covered_from_[i] = static_cast<int32_t>(std::upper_bound(values_.begin(), values_.end(), lower) - values_.begin());
      if (covered_from_[i] < position_[i]) {
        ++change[static_cast<size_t>(covered_from_[i])];
        --change[static_cast<size_t>(position_[i])];
      }
    }
    int32_t held = 0;
    for (size_t j = 0; j < m; ++j) {
      held += change[j];
      const bool open = std::fabs(values_[j]) >= kOpenSide;
      key_[leaves_ + j] = held + (open ? kHeld : 0);
    }
    for (size_t x = leaves_; x-- > 1;) {
      key_[x] = std::min(key_[2 * x], key_[2 * x + 1]);
      count_[x] = count_[2 * x] + count_[2 * x + 1];
    }
  }

  // Takes the rule of the fact at `slot` out.
  void remove(int32_t slot) {
    const size_t i = static_cast<size_t>(slot);
    (previous_[i] >= 0 ? next_[static_cast<size_t>(previous_[i])] : first_) = next_[i];
    (next_[i] >= 0 ? previous_[static_cast<size_t>(next_[i])] : last_) = previous_[i];
    const size_t leaf = static_cast<size_t>(position_[i]);
    for (size_t x = leaves_ + leaf; x >= 1; x /= 2) --count_[x];
    if (count_[leaves_ + leaf] == 0) add(1, 0, leaves_ - 1, leaf, leaf, kHeld);
    if (covered_from_[i] < position_[i])
      add(1, 0, leaves_ - 1, static_cast<size_t>(covered_from_[i]), static_cast<size_t>(position_[i]) - 1, -1);
  }

  // The most balanced clean cut over the n rules left: the rules on its
  // "then" side (0: none), the fewer of them on a tie.
  size_t best_cut(size_t n) const {
    const size_t half = n / 2;
    size_t below = 0;  // the best cut with at most half the rules on its "then" side
    if (half >= 1) {
      // The leaves before the one of rule half + 1 hold at most `half`.
      const size_t end = unit(half + 1);
      const int64_t leaf = end > 0 ? last_clean(1, 0, leaves_ - 1, 0, end - 1, 0) : -1;
      if (leaf >= 0) below = rules_through(static_cast<size_t>(leaf));
    }
    size_t above = 0;
    const size_t from = unit(half + 1);
    const size_t to = unit(n);
    if (to > from) {
      const int64_t leaf = first_clean(1, 0, leaves_ - 1, from, to - 1, 0);
      if (leaf >= 0) above = rules_through(static_cast<size_t>(leaf));
    }
    if (below == 0) return above;
    if (above == 0) return below;
    return n - below <= above ? below : above;
  }

  const std::vector<int32_t>& facts() const { return facts_; }
  int32_t first() const { return first_; }
  int32_t last() const { return last_; }
  int32_t next(int32_t slot) const { return next_[static_cast<size_t>(slot)]; }
  int32_t previous(int32_t slot) const { return previous_[static_cast<size_t>(slot)]; }

 private:
  // Marks a leaf that cannot be a cut (no rule left there, an open side).
  static constexpr int32_t kHeld = 1 << 29;

  // key_[x]: the least count of holding ranges over x's leaves, with the
  // additions made to x itself (add_[x]) but not those made above it.
  void add(size_t x, size_t low, size_t high, size_t from, size_t to, int32_t delta) {
    if (to < low || high < from) return;
    if (from <= low && high <= to) {
      key_[x] += delta;
      add_[x] += delta;
      return;
    }
    const size_t middle = (low + high) / 2;
    add(2 * x, low, middle, from, to, delta);
    add(2 * x + 1, middle + 1, high, from, to, delta);
    key_[x] = std::min(key_[2 * x], key_[2 * x + 1]) + add_[x];
  }
  // The leaf of the k-th rule in upper bound order (k from 1); the number
  // of leaves when fewer rules are left.
  size_t unit(size_t k) const {
    if (k > static_cast<size_t>(count_[1])) return leaves_;
    size_t x = 1;
    while (x < leaves_) {
      x *= 2;
      if (static_cast<size_t>(count_[x]) < k) {
        k -= static_cast<size_t>(count_[x]);
        ++x;
      }
    }
    return x - leaves_;
  }
  // The rules with upper bound at or below the leaf's.
  size_t rules_through(size_t leaf) const {
    size_t total = 0;
    for (size_t x = leaves_ + leaf; x > 1; x /= 2)
      if (x % 2 == 1) total += static_cast<size_t>(count_[x - 1]);
    return total + static_cast<size_t>(count_[leaves_ + leaf]);
  }
  // The last (first) leaf between from and to that no range holds; -1 when
  // none. `above`: the additions made above x.
  int64_t last_clean(size_t x, size_t low, size_t high, size_t from, size_t to, int64_t above) const {
    if (to < low || high < from || key_[x] + above > 0) return -1;
    if (low == high) return static_cast<int64_t>(low);
    const size_t middle = (low + high) / 2;
    const int64_t inner = above + add_[x];
    const int64_t right = last_clean(2 * x + 1, middle + 1, high, from, to, inner);
    return right >= 0 ? right : last_clean(2 * x, low, middle, from, to, inner);
  }
  int64_t first_clean(size_t x, size_t low, size_t high, size_t from, size_t to, int64_t above) const {
    if (to < low || high < from || key_[x] + above > 0) return -1;
    if (low == high) return static_cast<int64_t>(low);
    const size_t middle = (low + high) / 2;
    const int64_t inner = above + add_[x];
    const int64_t left = first_clean(2 * x, low, middle, from, to, inner);
    return left >= 0 ? left : first_clean(2 * x + 1, middle + 1, high, from, to, inner);
  }

  std::vector<int32_t> facts_;         // by upper bound, then table order
  std::vector<double> values_;         // the distinct upper bounds
  std::vector<int32_t> position_;      // each fact's leaf
  std::vector<int32_t> covered_from_;  // the first leaf its range holds
  std::vector<int32_t> next_, previous_;  // the facts left, in order
  int32_t first_ = -1;
  int32_t last_ = -1;
  size_t leaves_ = 1;
  std::vector<int32_t> key_, add_, count_;
};

// How the category groups of a set's rules on one variable link their
// keys, kept while rules leave: keys that share a rule's group belong to
// one linked set (a component), and a category split deals whole
// components to its sides. Per key the rules that hold it (entries of rules
// that have left are dropped when met) and its component; per component
// its rules; and how many components have each number of rules, which is
// all the dealing needs.
struct Links {
  struct Key {
    std::vector<int32_t> rules;
    int32_t live = 0;  // the rules of the set that hold it
    int32_t component = 0;
    int64_t mark = 0;  // the search that reached it last, and which part
    int32_t part = 0;
  };
  std::unordered_map<int32_t, Key> keys;
  std::vector<int32_t> rules_in;       // per component
  std::map<int32_t, int32_t> sizes;    // rules in a component -> components
  size_t components = 0;
  void add_size(int32_t size) {
    if (size <= 0) return;
    ++sizes[size];
    ++components;
  }
  void drop_size(int32_t size) {
    if (size <= 0) return;
    auto it = sizes.find(size);
    if (--it->second == 0) sizes.erase(it);
    --components;
  }
};

// A set of rules being split: its rules in table order (linked through the
// recovery's lists), per variable the rules with a range and with a group
// on it, and the cut index of each variable that every rule has a range
// on and the links of each that every rule has a group on, made when
// first asked for and kept while rules leave.
struct SplitSet {
  int32_t id = -1;
  int32_t first = -1;
  int32_t last = -1;
  size_t count = 0;
  std::vector<int32_t> ranged;
  std::vector<int32_t> grouped;
  std::vector<std::unique_ptr<CutIndex>> cuts;
  std::vector<std::unique_ptr<Links>> links;
};

class Recovery {
 public:
  Recovery(const RuleSet& g, int cap) : g_(g), cap_(cap) {
    fact_start_.reserve(static_cast<size_t>(g.rule_count()) + 1);
    for (int32_t k = 0; k < g.rule_count(); ++k) {
      const size_t start = facts_.size();
      fact_start_.push_back(start);
      for (const RuleSet::Condition& c : g.conditions(k)) {
        const std::string_view name = g.variable(c.first);
        auto [it, added] = variables_.emplace(name, static_cast<int32_t>(variable_rows_.size()));
        if (added) variable_rows_.push_back(c.first);
        Fact& f = fact_for(k, start, it->second);
        if (c.category) {
          if (!f.group) {
            f.group = true;
            f.group_first = c.first;
            f.group_last = c.last;
          }
          continue;
        }
        double low = 0;
        double up = 0;
        if (!g.bound(c.first, RuleSet::kLowerColumn, &low) || !g.bound(c.first, RuleSet::kUpperColumn, &up)) {
          f.bad_bound = true;
          continue;
        }
        f.range = true;
        f.lower = std::max(f.lower, low);
        if (up < f.upper || f.upper_row < 0) {
          f.upper = up;
          f.upper_row = c.first;
        }
      }
    }
    fact_start_.push_back(facts_.size());
    slot_of_.assign(facts_.size(), -1);
    next_rule_.assign(static_cast<size_t>(g.rule_count()), -1);
    previous_rule_.assign(static_cast<size_t>(g.rule_count()), -1);
    owner_.assign(static_cast<size_t>(g.rule_count()), -1);
    rule_mark_.assign(static_cast<size_t>(g.rule_count()), 0);
    rule_part_.assign(static_cast<size_t>(g.rule_count()), 0);
    number_keys();
  }

  std::unique_ptr<Node> build_all() {
    std::vector<int32_t> rules(static_cast<size_t>(g_.rule_count()));
    std::iota(rules.begin(), rules.end(), 0);
    return build(make_set(rules), 1);
  }

 private:
  // What split() chose, for divide().
  struct Choice {
    int32_t variable = -1;
    size_t then_count = 0;  // numeric: the rules on the "then" side
  };

  std::unique_ptr<Node> build(SplitSet set, int level) {
    auto root = std::make_unique<Node>();
    Node* node = root.get();
    // The side of a split that fails its condition continues the same
    // CASE: walked here, not by recursion, so a long chain costs no stack.
    for (;;) {
      node->level = level;
      Choice choice;
      if (set.count < 2 || level >= cap_ || !split(&set, node, &choice)) {
        node->kind = Node::Kind::kRules;
        node->rules = members(set);
        return root;
      }
      // The smaller side leaves the set; the larger keeps it.
      bool then_left = false;
      SplitSet other = divide(&set, node, choice, &then_left);
      if (then_left) {
        node->then_side = build(std::move(other), level + 1);
      } else {
        node->then_side = build(std::move(set), level + 1);
        set = std::move(other);
      }
      node->else_side = std::make_unique<Node>();
      node = node->else_side.get();
    }
  }

  Fact& fact_for(int32_t rule, size_t start, int32_t variable) {
    for (size_t i = start; i < facts_.size(); ++i)
      if (facts_[i].variable == variable) return facts_[i];
    facts_.push_back(Fact());
    facts_.back().rule = rule;
    facts_.back().variable = variable;
    return facts_.back();
  }
  // The index of rule's fact on `variable`; -1 when none.
  int32_t find(int32_t rule, int32_t variable) const {
    for (size_t i = fact_start_[static_cast<size_t>(rule)]; i < fact_start_[static_cast<size_t>(rule) + 1]; ++i)
      if (facts_[i].variable == variable) return static_cast<int32_t>(i);
    return -1;
  }
  const Fact& fact(int32_t rule, int32_t variable) const { return facts_[static_cast<size_t>(find(rule, variable))]; }

  // Numbers the distinct keys of every fact's group (per variable).
  void number_keys() {
    std::vector<std::unordered_map<std::string, int32_t>> ids(variable_rows_.size());
    key_start_.reserve(facts_.size() + 1);
    for (const Fact& f : facts_) {
      key_start_.push_back(keys_.size());
      if (!f.group) continue;
      auto& of_variable = ids[static_cast<size_t>(f.variable)];
      const size_t from = keys_.size();
      for (int32_t r = f.group_first; r <= f.group_last; ++r) {
        auto it = of_variable.emplace(category_key(g_.value(r).data()),
                                      static_cast<int32_t>(of_variable.size())).first;
        keys_.push_back(it->second);
      }
      std::sort(keys_.begin() + static_cast<std::ptrdiff_t>(from), keys_.end());
      keys_.erase(std::unique(keys_.begin() + static_cast<std::ptrdiff_t>(from), keys_.end()), keys_.end());
    }
    key_start_.push_back(keys_.size());
  }
  // The distinct key numbers of fact i's group.
  const int32_t* keys_begin(size_t i) const { return keys_.data() + key_start_[i]; }
  const int32_t* keys_end(size_t i) const { return keys_.data() + key_start_[i + 1]; }

  // A set of `rules` (in table order).
  SplitSet make_set(const std::vector<int32_t>& rules) {
    SplitSet set;
    set.id = next_set_id_++;
    set.ranged.assign(variable_rows_.size(), 0);
    set.grouped.assign(variable_rows_.size(), 0);
    set.cuts.resize(variable_rows_.size());
    set.links.resize(variable_rows_.size());
    for (int32_t k : rules) {
      owner_[static_cast<size_t>(k)] = set.id;
      previous_rule_[static_cast<size_t>(k)] = set.last;
      next_rule_[static_cast<size_t>(k)] = -1;
      (set.last >= 0 ? next_rule_[static_cast<size_t>(set.last)] : set.first) = k;
      set.last = k;
      ++set.count;
      for (size_t i = fact_start_[static_cast<size_t>(k)]; i < fact_start_[static_cast<size_t>(k) + 1]; ++i) {
        const Fact& f = facts_[i];
        if (f.ranged()) ++set.ranged[static_cast<size_t>(f.variable)];
        if (f.group) ++set.grouped[static_cast<size_t>(f.variable)];
      }
    }
    return set;
  }

  // Takes `rule` out of `set`.
  void take_out(SplitSet* set, int32_t rule) {
    const size_t k = static_cast<size_t>(rule);
    (previous_rule_[k] >= 0 ? next_rule_[static_cast<size_t>(previous_rule_[k])] : set->first) = next_rule_[k];
    (next_rule_[k] >= 0 ? previous_rule_[static_cast<size_t>(next_rule_[k])] : set->last) = previous_rule_[k];
    --set->count;
    owner_[k] = -1;
    for (size_t i = fact_start_[k]; i < fact_start_[k + 1]; ++i) {
      const Fact& f = facts_[i];
      const size_t v = static_cast<size_t>(f.variable);
      if (f.group) --set->grouped[v];
      if (!f.ranged()) continue;
      --set->ranged[v];
      if (set->cuts[v] != nullptr) set->cuts[v]->remove(slot_of_[i]);
    }
  }

  // The links of the set's groups on variable v (every rule has one).
  Links& links_of(SplitSet* set, size_t v) {
    if (set->links[v] != nullptr) return *set->links[v];
    auto links = std::make_unique<Links>();
    // Keys that share a group are joined, then each key takes its root's
    // component.
    std::unordered_map<int32_t, int32_t> parent;
    auto root_of = [&](int32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (int32_t k = set->first; k >= 0; k = next_rule_[static_cast<size_t>(k)]) {
      const size_t i = static_cast<size_t>(find(k, static_cast<int32_t>(v)));
      for (const int32_t* key = keys_begin(i); key != keys_end(i); ++key) {
        Links::Key& state = links->keys[*key];
        state.rules.push_back(k);
        ++state.live;
        if (parent.emplace(*key, *key).second && key == keys_begin(i)) continue;
        parent[root_of(*key)] = root_of(*keys_begin(i));
      }
    }
    std::unordered_map<int32_t, int32_t> component_of_root;
    for (auto& [key, state] : links->keys) {
      auto it = component_of_root.emplace(root_of(key), static_cast<int32_t>(links->rules_in.size())).first;
      if (it->second == static_cast<int32_t>(links->rules_in.size())) links->rules_in.push_back(0);
      state.component = it->second;
    }
    for (int32_t k = set->first; k >= 0; k = next_rule_[static_cast<size_t>(k)]) {
      const size_t i = static_cast<size_t>(find(k, static_cast<int32_t>(v)));
      ++links->rules_in[static_cast<size_t>(links->keys[*keys_begin(i)].component)];
    }
    for (int32_t size : links->rules_in) links->add_size(size);
    set->links[v] = std::move(links);
    return *set->links[v];
  }

  // The larger side of the category split on variable v, as category()
  // deals the components; the set's count when there is none.
  size_t category_larger(SplitSet* set, size_t v) {
    const Links& links = links_of(set, v);
    if (links.components < 2) return set->count;
    size_t then_count = 0, else_count = 0;
    for (auto it = links.sizes.rbegin(); it != links.sizes.rend(); ++it)
      for (int32_t c = 0; c < it->second; ++c) (then_count <= else_count ? then_count : else_count) += static_cast<size_t>(it->first);
    return std::max(then_count, else_count);
  }

  // After `leaving` has been taken out of `set`: the links of the set's
  // groups lose those rules. A component that lost rules may fall apart;
  // its parts all hold a key of a rule that left, so searches start from
  // those keys side by side, join when they meet, and stop when at most one
  // is still going: the parts found whole get components of their own and
  // the part still being searched keeps the old one. The work is about the
  // parts found whole, never the largest part.
  void unlink(SplitSet* set, const std::vector<int32_t>& leaving) {
    for (size_t v = 0; v < set->links.size(); ++v) {
      if (set->links[v] == nullptr) continue;
      Links& links = *set->links[v];
      std::unordered_map<int32_t, int32_t> size_before;  // per component touched
      std::vector<int32_t> touched;                        // keys
      for (int32_t k : leaving) {
        const size_t i = static_cast<size_t>(find(k, static_cast<int32_t>(v)));
        const int32_t component = links.keys[*keys_begin(i)].component;
        size_before.emplace(component, links.rules_in[static_cast<size_t>(component)]);
        --links.rules_in[static_cast<size_t>(component)];
        for (const int32_t* key = keys_begin(i); key != keys_end(i); ++key) {
          --links.keys[*key].live;
          touched.push_back(*key);
        }
      }
      std::sort(touched.begin(), touched.end());
      touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
      std::unordered_map<int32_t, std::vector<int32_t>> starts;  // per component
      for (int32_t key : touched) {
        auto it = links.keys.find(key);
        if (it->second.live == 0) {
          links.keys.erase(it);
          continue;
        }
        starts[it->second.component].push_back(key);
      }
      std::vector<std::pair<int32_t, int32_t>> order(size_before.begin(), size_before.end());
      std::sort(order.begin(), order.end());
      for (const auto& [component, before] : order) {
        links.drop_size(before);
        auto it = starts.find(component);
        if (it != starts.end() && it->second.size() > 1) take_apart(set, &links, static_cast<int32_t>(v), component, it->second);
        links.add_size(links.rules_in[static_cast<size_t>(component)]);
      }
    }
  }

  // The searches of unlink() over one component, one from each of its
  // start keys, side by side; searches that meet are joined into one part.
  struct PartSearches {
    struct Search {
      std::vector<int32_t> keys;  // reached, in order; keys[next] is searched
      size_t next = 0;
      size_t position = 0;  // in the rules of keys[next]
      bool done = false;
    };
    explicit PartSearches(size_t count)
        : searches(count), parent(count), going(count, 1), rules(count, 0), unfinished(count) {
      std::iota(parent.begin(), parent.end(), 0);
    }
    // The search that stands for the part of search x.
    size_t root_of(int32_t x) {
      while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
      return static_cast<size_t>(x);
    }
    void join(size_t a, int32_t b) {
      const size_t x = root_of(static_cast<int32_t>(a)), y = root_of(b);
      if (x == y) return;
      const int32_t was = (going[x] > 0) + (going[y] > 0);
      parent[y] = static_cast<int32_t>(x);
      going[x] += going[y];
      rules[x] += rules[y];
      unfinished -= static_cast<size_t>(was - (going[x] > 0));
    }
    // Search s has reached every key of its part.
    void finish(size_t s) {
      searches[s].done = true;
      const size_t r = root_of(static_cast<int32_t>(s));
      if (--going[r] == 0) --unfinished;
    }
    // The part that keeps the component: the one still going or, when
    // none is, the last.
    size_t keeper() {
      const size_t count = searches.size();
      size_t kept = count;
      for (size_t s = 0; s < count; ++s)
        if (going[root_of(static_cast<int32_t>(s))] > 0) kept = root_of(static_cast<int32_t>(s));
      return kept == count ? root_of(static_cast<int32_t>(count - 1)) : kept;
    }

    std::vector<Search> searches;
    std::vector<int32_t> parent, going, rules;  // per search; going and rules per part's root
    size_t unfinished;                          // parts still going
  };

  void take_apart(const SplitSet* set, Links* links, int32_t v, int32_t component, const std::vector<int32_t>& starts) {
    const int64_t mark = ++search_mark_;
    const size_t count = starts.size();
    PartSearches parts(count);
    for (size_t s = 0; s < count; ++s) {
      Links::Key& state = links->keys[starts[s]];
      state.mark = mark;
      state.part = static_cast<int32_t>(s);
      parts.searches[s].keys.push_back(starts[s]);
    }
    while (parts.unfinished > 1) {
      for (size_t s = 0; s < count && parts.unfinished > 1; ++s)
        if (!parts.searches[s].done) search_step(set, links, v, mark, &parts, s);
    }
    give_components(links, component, &parts);
  }

  // One step of search s: one rule entry of the key it is at.
  void search_step(const SplitSet* set, Links* links, int32_t v, int64_t mark, PartSearches* parts, size_t s) {
    PartSearches::Search& search = parts->searches[s];
    if (search.next == search.keys.size()) {
      parts->finish(s);
      return;
    }
    std::vector<int32_t>& holders = links->keys[search.keys[search.next]].rules;
    if (search.position == holders.size()) {
      ++search.next;
      search.position = 0;
      return;
    }
    const int32_t k = holders[search.position];
    if (owner_[static_cast<size_t>(k)] != set->id) {  // left the set
      holders[search.position] = holders.back();
      holders.pop_back();
      return;
    }
    ++search.position;
    if (rule_mark_[static_cast<size_t>(k)] == mark) {
      parts->join(s, rule_part_[static_cast<size_t>(k)]);
      return;
    }
    rule_mark_[static_cast<size_t>(k)] = mark;
    rule_part_[static_cast<size_t>(k)] = static_cast<int32_t>(s);
    ++parts->rules[parts->root_of(static_cast<int32_t>(s))];
    const size_t i = static_cast<size_t>(find(k, v));
    for (const int32_t* key = keys_begin(i); key != keys_end(i); ++key) {
      Links::Key& state = links->keys[*key];
      if (state.mark == mark) {
        parts->join(s, state.part);
        continue;
      }
      state.mark = mark;
      state.part = static_cast<int32_t>(s);
      search.keys.push_back(*key);
    }
  }

  // The parts searched whole get components of their own; the keeper's
  // part keeps `component`.
  void give_components(Links* links, int32_t component, PartSearches* parts) {
    const size_t keeper = parts->keeper();
    std::unordered_map<size_t, int32_t> new_component;  // per finished root
    for (size_t s = 0; s < parts->searches.size(); ++s) {
      const size_t r = parts->root_of(static_cast<int32_t>(s));
      if (r == keeper) continue;
      auto [it, added] = new_component.emplace(r, static_cast<int32_t>(links->rules_in.size()));
      if (added) {
        links->rules_in.push_back(parts->rules[r]);
        links->rules_in[static_cast<size_t>(component)] -= parts->rules[r];
        links->add_size(parts->rules[r]);
      }
      for (int32_t key : parts->searches[s].keys) links->keys[key].component = it->second;
    }
  }

  std::vector<int32_t> members(const SplitSet& set) const {
    std::vector<int32_t> rules;
    rules.reserve(set.count);
    for (int32_t k = set.first; k >= 0; k = next_rule_[static_cast<size_t>(k)]) rules.push_back(k);
    return rules;
  }

  // The most balanced clean split of the set, written into `node`; false
  // when there is none. Variables in the order of their first row, a
  // numeric split before a category one; a split replaces the one found
  // before only when its larger side is smaller.
  bool split(SplitSet* set, Node* node, Choice* choice) {
    const size_t n = set->count;
    size_t best = n;  // the larger side of the best split so far
    bool by_category = false;
    for (size_t v = 0; v < variable_rows_.size(); ++v) {
      if (set->ranged[v] == static_cast<int32_t>(n)) {
        if (set->cuts[v] == nullptr) {
          std::vector<int32_t> on_v;
          on_v.reserve(n);
          for (int32_t k = set->first; k >= 0; k = next_rule_[static_cast<size_t>(k)])
            on_v.push_back(find(k, static_cast<int32_t>(v)));
          set->cuts[v] = std::make_unique<CutIndex>(facts_, std::move(on_v), &slot_of_);
        }
        const size_t then_count = set->cuts[v]->best_cut(n);
        if (then_count > 0 && std::max(then_count, n - then_count) < best) {
          best = std::max(then_count, n - then_count);
          node->kind = Node::Kind::kNumeric;
          node->variable_row = variable_rows_[v];
          choice->variable = static_cast<int32_t>(v);
          choice->then_count = then_count;
          by_category = false;
        }
      }
      if (set->grouped[v] == static_cast<int32_t>(n)) {
        const size_t larger = category_larger(set, v);
        if (larger < best) {
          best = larger;
          choice->variable = static_cast<int32_t>(v);
          by_category = true;
        }
      }
    }
    // The values of the chosen category split, dealt over the set's rules.
    if (by_category) {
      size_t larger = n;
      category(members(*set), choice->variable, node, &larger);
    }
    return best < n;
  }

  // Takes the smaller side of the chosen split out of `set` and returns it
  // as a set of its own; `then_left` tells which side it is. Completes the
  // node: the threshold of a numeric split, the values of a category one.
  SplitSet divide(SplitSet* set, Node* node, const Choice& choice, bool* then_left) {
    const size_t n = set->count;
    const int32_t v = choice.variable;
    std::vector<int32_t> leaving;
    if (node->kind == Node::Kind::kNumeric) {
      const CutIndex& cuts = *set->cuts[static_cast<size_t>(v)];
      const size_t then_count = choice.then_count;
      *then_left = then_count <= n - then_count;
      int32_t threshold_slot = -1;
      if (*then_left) {
        int32_t slot = cuts.first();
        for (size_t i = 0; i < then_count; ++i, slot = cuts.next(slot)) {
          leaving.push_back(facts_[static_cast<size_t>(cuts.facts()[static_cast<size_t>(slot)])].rule);
          threshold_slot = slot;
        }
      } else {
        int32_t slot = cuts.last();
        for (size_t i = 0; i < n - then_count; ++i, slot = cuts.previous(slot))
          leaving.push_back(facts_[static_cast<size_t>(cuts.facts()[static_cast<size_t>(slot)])].rule);
        threshold_slot = slot;
      }
      const Fact& f = facts_[static_cast<size_t>(cuts.facts()[static_cast<size_t>(threshold_slot)])];
      node->threshold_row = f.upper_row;
      node->threshold = f.upper;
      std::sort(leaving.begin(), leaving.end());
    } else {
      std::vector<int32_t> then_rules, else_rules;
      for (int32_t k = set->first; k >= 0; k = next_rule_[static_cast<size_t>(k)]) {
        const Fact& f = fact(k, v);
        const bool then = chosen_keys_.count(category_key(g_.value(f.group_first).data())) > 0;
        (then ? then_rules : else_rules).push_back(k);
      }
      // The values of the "then" rules' groups, each distinct text once.
      node->value_rows.clear();
      std::unordered_set<std::string> seen;
      for (int32_t k : then_rules) {
        const Fact& f = fact(k, v);
        for (int32_t r = f.group_first; r <= f.group_last; ++r)
          if (seen.emplace(g_.value(r)).second) node->value_rows.push_back(r);
      }
      *then_left = then_rules.size() <= else_rules.size();
      leaving = std::move(*then_left ? then_rules : else_rules);
    }
    for (int32_t k : leaving) take_out(set, k);
    unlink(set, leaving);
    return make_set(leaving);
  }

  // Value sets: values that share a rule's group belong together; the
  // groups of such linked values are dealt to the two sides, the largest
  // first, each to the side with fewer rules so far. True when the split
  // is better than `best` (then written into `node` and chosen_keys_).
  bool category(const std::vector<int32_t>& rules, int32_t v, Node* node, size_t* best) {
    std::unordered_map<std::string, size_t> ids;
    std::vector<size_t> parent;
    auto root_of = [&](size_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    std::vector<size_t> first_key(rules.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < rules.size(); ++i) {
      const Fact& f = fact(rules[i], v);
      for (int32_t r = f.group_first; r <= f.group_last; ++r) {
        std::string key = category_key(g_.value(r).data());
        auto [it, added] = ids.emplace(key, parent.size());
        if (added) {
          parent.push_back(parent.size());
          names.push_back(key);
        }
        if (r == f.group_first) first_key[i] = it->second;
        else parent[root_of(it->second)] = root_of(first_key[i]);
      }
    }
    std::unordered_map<size_t, size_t> count;  // rules per linked set
    for (size_t i = 0; i < rules.size(); ++i) ++count[root_of(first_key[i])];
    if (count.size() < 2) return false;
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
    if (larger >= *best) return false;
    *best = larger;
    node->kind = Node::Kind::kCategory;
    node->variable_row = variable_rows_[static_cast<size_t>(v)];
    chosen_keys_.clear();
    for (size_t id = 0; id < parent.size(); ++id)
      if (then_set[root_of(id)]) chosen_keys_.insert(names[id]);
    return true;
  }

  const RuleSet& g_;
  const int cap_;
  // Every rule's facts, rule after rule: rule k's from fact_start_[k].
  std::vector<Fact> facts_;
  std::vector<size_t> fact_start_;
  // Per fact, where the cut index of its set keeps it.
  std::vector<int32_t> slot_of_;
  // Every set's rules in table order, linked.
  std::vector<int32_t> next_rule_, previous_rule_;
  // Every rule's set (-1 while it moves), and the search of take_apart()
  // that reached it last, with the part.
  std::vector<int32_t> owner_;
  int32_t next_set_id_ = 0;
  std::vector<int64_t> rule_mark_;
  std::vector<int32_t> rule_part_;
  int64_t search_mark_ = 0;
  // Per fact, the distinct key numbers of its group: fact i's from
  // key_start_[i].
  std::vector<int32_t> keys_;
  std::vector<size_t> key_start_;
  std::unordered_map<std::string, int32_t> variables_;
  std::vector<int32_t> variable_rows_;
  // The keys of the best category split's "then" side.
  std::unordered_set<std::string> chosen_keys_;
};

}  // namespace

std::unique_ptr<Node> recover(const RuleSet& rules, int max_depth) {
  Recovery recovery(rules, std::max(1, max_depth));
  return recovery.build_all();
}

int depth_of(const Node& node) {
  int depth = node.level;
  for (const Node* n = &node; n != nullptr; n = n->else_side.get())
    if (n->then_side != nullptr) depth = std::max(depth, depth_of(*n->then_side));
  return depth;
}

namespace {

// "name <= bound" or "name in ('a', 'b')".
std::string split_label(const RuleSet& g, const Node& n) {
  std::string out(g.variable(n.variable_row));
  if (n.kind == Node::Kind::kNumeric) return out + " <= " + std::string(g.cell(n.threshold_row, RuleSet::kUpperColumn));
  out += " in (";
  for (size_t i = 0; i < n.value_rows.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + std::string(g.value(n.value_rows[i])) + "'";
  }
  return out + ")";
}

// "rule 3: Species=setosa, Prob=1.000000"
std::string rule_label(const RuleSet& g, int32_t k) {
  std::string out = "rule " + std::string(g.key(k)) + ":";
  for (int32_t n = 0; n < g.output_count(); ++n)
    out += (n > 0 ? ", " : " ") + std::string(g.output_name(n)) + "=" + std::string(g.output_text(k, n));
  return out;
}

void text_of(const RuleSet& g, const Node& node, int indent, const char* side, std::string* out) {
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

int dot_of(const RuleSet& g, const Node& node, int* next, std::string* out) {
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

std::string tree_text(const RuleSet& rules, const Node& root) {
  std::string out;
  text_of(rules, root, 0, "", &out);
  return out;
}

std::string tree_dot(const RuleSet& rules, const Node& root) {
  std::string out = "digraph rules {\n";
  int next = 0;
  dot_of(rules, root, &next, &out);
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
