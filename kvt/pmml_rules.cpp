#include "kvt/pmml_rules.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "kvt/csv_import.h"

namespace vandrel::kvt {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The generator keeps a rule key in 255 bytes.
constexpr size_t kMaxKeyBytes = 255;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// An XML Schema double: optional white space around it, an optional sign,
// decimal or exponent form, INF; NaN is not a number here.
bool parse_number(std::string_view text, double* value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Beyond the doubles: from_chars leaves the value; the text's sign and
    // exponent say where it lies.
    bool negative = text.front() == '-';
    bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                text[text.find_first_of("eE") + 1] == '-';
    *value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -kInfinity : kInfinity);
    return true;
  }
  return ec == std::errc() && end == text.data() + text.size() && !std::isnan(*value);
}

double below(double t) { return std::nextafter(t, -kInfinity); }

// What one field must satisfy: (lower, upper] for a continuous field, one
// of `values` for a categorical one.
struct Constraint {
  const PmmlField* field = nullptr;
  double lower = -kInfinity;
  double upper = kInfinity;
  std::vector<std::string> values;

  bool empty() const { return field->categorical ? values.empty() : !(lower < upper); }
};

// A predicate, or a path of predicates, as constraints per field in the
// order of their first appearance. `never`: nothing satisfies it.
struct Conjunction {
  bool never = false;
  std::vector<Constraint> constraints;

  const Constraint* find(const PmmlField* field) const {
    for (const Constraint& c : constraints) {
      if (c.field == field) return &c;
    }
    return nullptr;
  }

  void add(const Constraint& c) {
    Constraint* have = nullptr;
    for (Constraint& mine : constraints) {
      if (mine.field == c.field) have = &mine;
    }
    if (have == nullptr) {
      constraints.push_back(c);
      have = &constraints.back();
    } else if (c.field->categorical) {
      std::vector<std::string> kept;
      for (const std::string& v : have->values) {
        for (const std::string& w : c.values) {
          if (v == w) kept.push_back(v);
        }
      }
      have->values = std::move(kept);
    } else {
      have->lower = std::max(have->lower, c.lower);
      have->upper = std::min(have->upper, c.upper);
    }
    if (have->empty()) never = true;
  }

  void add(const Conjunction& other) {
    if (other.never) never = true;
    for (const Constraint& c : other.constraints) add(c);
  }

  // True: no field tested, every row satisfies it.
  bool always() const { return !never && constraints.empty(); }
};

// No row satisfies both.
bool disjoint(const Conjunction& a, const Conjunction& b) {
  if (a.never || b.never) return true;
  for (const Constraint& c : a.constraints) {
    const Constraint* d = b.find(c.field);
    if (d == nullptr) continue;
    Conjunction both;
    both.add(c);
    both.add(*d);
    if (both.never) return true;
  }
  return false;
}

class RuleMaker {
 public:
  RuleMaker(const PmmlTree& tree, PmmlRules* rules) : tree_(tree), rules_(rules) {}

  Status make(const std::vector<PmmlOutput>& outputs) {
    if (!analyse(tree_.root)) return status_;
    Conjunction path;
    if (!collect(tree_.root, path)) return status_;
    if (leaves_.empty()) {
      return Status::Unsupported(tree_.model_place.text() + "no leaf of the tree can be reached, so there is no rule");
    }
    if (!make_keys() || !make_outputs(outputs)) return status_;
    return Status();
  }

 private:
  struct Info {
    Conjunction own;        // the node's own predicate
    bool complete = false;  // every row entering the node ends at a leaf
  };
  struct Leaf {
    const PmmlNode* node;
    Conjunction path;
  };

  // `kind` makes the failure: Status::Corrupt for a document that
  // contradicts itself or PMML (an undeclared field or class, a number that
  // is none), Status::Unsupported for a tree that rules cannot follow.
  bool fail(Status (*kind)(std::string), const PmmlPlace& at, const std::string& message) {
    status_ = kind(at.text() + message);
    return false;
  }

  const PmmlField* field_of(const PmmlPredicate& p) {
    for (const PmmlField& f : tree_.fields) {
      if (f.name == p.field) {
        std::string problem = text_problem(f.name, kMaxCategoryBytes);
        if (!problem.empty()) {
          fail(Status::Unsupported, p.place, "the field name " + quoted(f.name) + " holds " + problem);
          return nullptr;
        }
        return &f;
      }
    }
    fail(Status::Corrupt, p.place, "the field " + quoted(p.field) + " is not declared in the DataDictionary");
    return nullptr;
  }

  // A category value of `field` that a rule can hold.
  bool check_value(const PmmlPredicate& p, const PmmlField& field, const std::string& value) {
    if (value.empty()) return fail(Status::Unsupported, p.place, "an empty category value cannot be written as a rule");
    std::string problem = text_problem(value, kMaxCategoryBytes);
    if (!problem.empty()) return fail(Status::Unsupported, p.place, "the value " + quoted(value) + " holds " + problem);
    if (field.values.empty()) return true;
    for (const std::string& v : field.values) {
      if (v == value) return true;
    }
    return fail(Status::Corrupt, p.place, quoted(value) + " is not a value of the field " + quoted(field.name) +
                             " in the DataDictionary");
  }

  // The field's values other than `excluded`.
  bool complement(const PmmlPredicate& p, const PmmlField& field, const std::vector<std::string>& excluded,
                  std::vector<std::string>* values) {
    if (field.values.empty()) {
      return fail(Status::Unsupported, p.place, "the categorical field " + quoted(field.name) + " declares no values, which " +
                               p.op + " needs");
    }
    for (const std::string& v : field.values) {
      bool out = false;
      for (const std::string& e : excluded) out = out || e == v;
      if (!out && !check_value(p, field, v)) return false;
      if (!out) values->push_back(v);
    }
    return true;
  }

  bool convert(const PmmlPredicate& p, Conjunction* conj) {
    using Kind = PmmlPredicate::Kind;
    switch (p.kind) {
      case Kind::kTrue: return true;
      case Kind::kFalse: conj->never = true; return true;
      case Kind::kCompound:
        for (const PmmlPredicate& part : p.parts) {
          Conjunction c;
          if (!convert(part, &c)) return false;
          conj->add(c);
        }
        return true;
      case Kind::kSimple: return convert_simple(p, conj);
      case Kind::kSimpleSet: {
        const PmmlField* field = field_of(p);
        if (field == nullptr) return false;
        if (!field->categorical) {
          return fail(Status::Unsupported, p.place, "a set of values of the continuous field " + quoted(field->name) +
                                   " cannot be written as a rule");
        }
        Constraint c;
        c.field = field;
        if (p.op == "isIn") {
          for (const std::string& v : p.values) {
            if (!check_value(p, *field, v)) return false;
            bool seen = false;
            for (const std::string& w : c.values) seen = seen || w == v;
            if (!seen) c.values.push_back(v);
          }
        } else {
          for (const std::string& v : p.values) {
            if (!check_value(p, *field, v)) return false;
          }
          if (!complement(p, *field, p.values, &c.values)) return false;
        }
        conj->add(c);
        return true;
      }
    }
    return true;
  }

  bool convert_simple(const PmmlPredicate& p, Conjunction* conj) {
    const PmmlField* field = field_of(p);
    if (field == nullptr) return false;
    Constraint c;
    c.field = field;
    if (field->categorical) {
      if (p.op == "equal") {
        if (!check_value(p, *field, p.value)) return false;
        c.values.push_back(p.value);
      } else if (p.op == "notEqual") {
        if (!check_value(p, *field, p.value) || !complement(p, *field, {p.value}, &c.values)) return false;
      } else {
        return fail(Status::Unsupported, p.place, p.op + " on the categorical field " + quoted(field->name) +
                                 " cannot be written as a rule");
      }
      conj->add(c);
      return true;
    }
    double t = 0;
    if (!parse_number(p.value, &t)) {
      return fail(Status::Corrupt, p.place, "the value " + quoted(p.value) + " of the continuous field " + quoted(field->name) +
                               " is not a number");
    }
    // Rules test x > lower and x <= upper: x < t is x <= the largest double
    // below t, and x >= t is x > that double.
    if (p.op == "lessOrEqual") {
      c.upper = t;
    } else if (p.op == "lessThan") {
      c.upper = below(t);
    } else if (p.op == "greaterThan") {
      c.lower = t;
    } else if (p.op == "greaterOrEqual") {
      c.lower = below(t);
    } else if (p.op == "equal") {
      c.lower = below(t);
      c.upper = t;
    } else {
      return fail(Status::Unsupported, p.place, "notEqual on the continuous field " + quoted(field->name) +
                               " cannot be written as a rule (it is two ranges)");
    }
    conj->add(c);
    return true;
  }

  // Converts every predicate and settles, bottom up, which nodes bring
  // every row that enters them to a leaf. Refuses a node whose rows can
  // stop below it while a later sibling's rules would still take them.
  bool analyse(const PmmlNode& node) {
    Info info;
    if (!convert(node.predicate, &info.own)) return false;
    for (const PmmlNode& child : node.children) {
      if (!analyse(child)) return false;
    }
    if (node.children.empty()) {
      info.complete = true;
    } else {
      for (const PmmlNode& child : node.children) {
        const Info& c = info_[&child];
        if (c.own.never) continue;
        // The walk takes the first true child. With nullPrediction a
        // missing value in a child's predicate ends the walk, so only a
        // child testing no field lets every row through.
        if (c.own.always()) {
          info.complete = c.complete;
          break;
        }
        if (!c.complete || tree_.null_on_missing) break;
      }
      if (!check_siblings(node)) return false;
    }
    info_[&node] = std::move(info);
    return true;
  }

  // A row that enters child i and stops below it without a prediction must
  // not satisfy a later child j, whose rules come later and would take it.
  bool check_siblings(const PmmlNode& node) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      const Info& a = info_[&node.children[i]];
      for (size_t j = i + 1; j < node.children.size(); ++j) {
        const Info& b = info_[&node.children[j]];
        bool exact;
        if (tree_.null_on_missing) {
          // A missing value ends the walk at child i: every later sibling
          // must test the same single field, apart from child i's values.
          exact = (disjoint(a.own, b.own) && a.own.constraints.size() <= 1 && b.own.constraints.size() <= 1) ||
                  (a.own.always() && a.complete) || b.own.never;
        } else {
          exact = disjoint(a.own, b.own) || a.complete;
        }
        if (!exact) {
          return fail(Status::Unsupported, node.children[i].place,
                      "a row can stop below this Node without a prediction (no true child) and still "
                      "match the later Node on line " +
                          std::to_string(node.children[j].place.line) +
                          ", whose rule would score it; such a tree cannot be written as rules exactly");
        }
      }
    }
    return true;
  }

  bool collect(const PmmlNode& node, const Conjunction& before) {
    Conjunction path = before;
    path.add(info_[&node].own);
    if (path.never) return true;  // no row reaches it
    if (node.children.empty()) {
      if (path.constraints.empty()) {
        return fail(Status::Unsupported, node.place, "a leaf that every row reaches without a condition cannot be written as a "
                                "rule (a rule needs at least one condition)");
      }
      leaves_.push_back({&node, std::move(path)});
      return true;
    }
    for (const PmmlNode& child : node.children) {
      if (!collect(child, path)) return false;
    }
    return true;
  }

  // Keys: the leaves' ids when every leaf has one and no two are equal;
  // otherwise the leaves' numbers in document order.
  bool make_keys() {
    std::unordered_set<std::string> seen;
    bool use_ids = true;
    for (const Leaf& leaf : leaves_) {
      if (!leaf.node->has_id || !seen.insert(leaf.node->id).second) use_ids = false;
    }
    rules_->integer_keys = true;
    int number = 0;
    for (const Leaf& leaf : leaves_) {
      PmmlRule rule;
      rule.key = use_ids ? leaf.node->id : std::to_string(++number);
      if (rule.key.empty()) return fail(Status::Unsupported, leaf.node->place, "an empty id cannot be a rule key");
      std::string problem = text_problem(rule.key, kMaxKeyBytes);
      if (!problem.empty()) return fail(Status::Unsupported, leaf.node->place, "the id " + quoted(rule.key) + " holds " + problem);
      int32_t n = 0;
      auto [end, ec] = std::from_chars(rule.key.data(), rule.key.data() + rule.key.size(), n);
      if (ec != std::errc() || end != rule.key.data() + rule.key.size() || std::to_string(n) != rule.key) {
        rules_->integer_keys = false;
      }
      for (const Constraint& c : leaf.path.constraints) {
        if (c.field->categorical) {
          for (const std::string& v : c.values) rule.conditions.push_back({c.field->name, v, 0, 0});
        } else {
          rule.conditions.push_back({c.field->name, "", c.lower, c.upper});
        }
      }
      rules_->rules.push_back(std::move(rule));
    }
    return true;
  }

  bool make_outputs(const std::vector<PmmlOutput>& asked) {
    const PmmlField* target = nullptr;
    for (const PmmlField& f : tree_.fields) {
      if (f.name == tree_.target) target = &f;
    }
    rules_->score_name = tree_.target.empty() ? "score" : tree_.target;
    rules_->real_score = target != nullptr ? !target->categorical : tree_.regression;
    if (target != nullptr && target->categorical) rules_->classes = target->values;
    if (rules_->classes.empty()) {
      for (const Leaf& leaf : leaves_) {
        for (const PmmlScore& s : leaf.node->distribution) {
          bool seen = false;
          for (const std::string& c : rules_->classes) seen = seen || c == s.value;
          if (!seen) rules_->classes.push_back(s.value);
        }
      }
    }

    rules_->outputs = asked;
    if (asked.empty()) {
      rules_->outputs.push_back(PmmlOutput::kScore);
      bool distributions = !rules_->real_score && !rules_->classes.empty();
      for (const Leaf& leaf : leaves_) distributions = distributions && !leaf.node->distribution.empty();
      if (distributions) rules_->outputs.push_back(PmmlOutput::kProbability);
    }
    for (PmmlOutput output : rules_->outputs) {
      for (size_t i = 0; i < leaves_.size(); ++i) {
        if (output == PmmlOutput::kScore && !make_score(*leaves_[i].node, &rules_->rules[i])) return false;
        if (output == PmmlOutput::kProbability && !make_probabilities(*leaves_[i].node, &rules_->rules[i])) {
          return false;
        }
      }
    }
    std::string problem = text_problem(rules_->score_name, kMaxNameBytes);
    if (!problem.empty()) return fail(Status::Unsupported, tree_.model_place, "the target's name holds " + problem);
    for (const std::string& c : rules_->classes) {
      problem = text_problem("Prob." + c, kMaxNameBytes);
      if (!problem.empty()) return fail(Status::Unsupported, tree_.model_place, "the column name for class " + quoted(c) + " holds " + problem);
    }
    return true;
  }

  bool make_score(const PmmlNode& leaf, PmmlRule* rule) {
    if (!leaf.has_score) return fail(Status::Unsupported, leaf.place, "the leaf has no score");
    rule->score = leaf.score;
    if (rules_->real_score) {
      if (!parse_number(leaf.score, &rule->score_value)) {
        return fail(Status::Corrupt, leaf.place, "the score " + quoted(leaf.score) + " is not a number");
      }
      return true;
    }
    std::string problem = text_problem(leaf.score, kMaxCategoryBytes);
    if (!problem.empty()) return fail(Status::Unsupported, leaf.place, "the score " + quoted(leaf.score) + " holds " + problem);
    return true;
  }

  // The share of each class: the probabilities as written when every entry
  // has one, else the record counts over their sum.
  bool make_probabilities(const PmmlNode& leaf, PmmlRule* rule) {
    if (rules_->classes.empty()) {
      return fail(Status::Unsupported, tree_.model_place, "no ScoreDistribution names a class, so there are no probabilities");
    }
    if (leaf.distribution.empty()) {
      return fail(Status::Unsupported, leaf.place, "the leaf has no ScoreDistribution, which the probability columns need");
    }
    bool written = true;
    for (const PmmlScore& s : leaf.distribution) written = written && !s.probability.empty();
    rule->probabilities.assign(rules_->classes.size(), 0.0);
    std::vector<bool> seen(rules_->classes.size(), false);
    double total = 0;
    for (const PmmlScore& s : leaf.distribution) {
      size_t k = 0;
      while (k < rules_->classes.size() && rules_->classes[k] != s.value) ++k;
      if (k == rules_->classes.size()) {
        return fail(Status::Corrupt, s.place, quoted(s.value) + " is not a value of the target field " + quoted(rules_->score_name));
      }
      if (seen[k]) return fail(Status::Corrupt, s.place, "a second ScoreDistribution for " + quoted(s.value));
      seen[k] = true;
      const std::string& text = written ? s.probability : s.record_count;
      double v = 0;
      if (text.empty()) return fail(Status::Corrupt, s.place, "neither probability nor recordCount is given");
      if (!parse_number(text, &v) || v < 0 || std::isinf(v)) {
        return fail(Status::Corrupt, s.place, std::string(written ? "the probability " : "the recordCount ") + quoted(text) +
                                 " is not a number of 0 or more");
      }
      rule->probabilities[k] = v;
      total += v;
    }
    if (!written) {
      if (!(total > 0)) return fail(Status::Unsupported, leaf.place, "the record counts of the ScoreDistribution add up to 0");
      for (double& p : rule->probabilities) p /= total;
    }
    return true;
  }

  const PmmlTree& tree_;
  PmmlRules* rules_;
  std::unordered_map<const PmmlNode*, Info> info_;
  std::vector<Leaf> leaves_;
  Status status_;
};

}  // namespace

Status parse_pmml_outputs(const std::string& list, std::vector<PmmlOutput>* outputs) {
  outputs->clear();
  size_t at = 0;
  for (;;) {
    size_t comma = list.find(',', at);
    std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    PmmlOutput output;
    if (word == "score") {
      output = PmmlOutput::kScore;
    } else if (word == "probability") {
      output = PmmlOutput::kProbability;
    } else if (word == "id") {
      output = PmmlOutput::kId;
    } else {
      return Status::Refused("--outputs: " + quoted(word) + " is not one of score, probability and id");
    }
    for (PmmlOutput o : *outputs) {
      if (o == output) return Status::Refused("--outputs: " + word + " is named twice");
    }
    outputs->push_back(output);
    if (comma == std::string::npos) return Status();
    at = comma + 1;
  }
}

Status make_pmml_rules(const PmmlTree& tree, const std::vector<PmmlOutput>& outputs, PmmlRules* rules) {
  *rules = PmmlRules();
  RuleMaker maker(tree, rules);
  return maker.make(outputs);
}

}  // namespace vandrel::kvt
