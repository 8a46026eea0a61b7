#include "tests/dbcheck/pmml_trees.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace vandrel::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<std::string> kCategories = {"a", "b", "c d", "O'Neil"};
const std::vector<std::string> kClasses = {"yes", "no", "maybe"};
// Continuous fields (the second one's dot becomes "_" in the statement)
// and the categorical one.
const char* const kContinuous[] = {"x", "y.z"};
const char kCategorical[] = "c";

std::string exact(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') out += "&apos;";
    else if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

struct Pred {
  enum Kind { kTrue, kFalse, kSimple, kSet, kAnd } kind = kTrue;
  std::string field;
  std::string op;    // operator, or isIn / isNotIn
  double t = 0;
  std::string value;
  std::vector<std::string> set;
  std::vector<Pred> parts;
};

struct TNode {
  std::string id;
  Pred pred;
  std::vector<int> counts;  // per class; a leaf's distribution
  std::vector<TNode> children;
};

// What a predicate says of a row: true, false, or unknown (a missing value).
enum class Truth { kTrue, kFalse, kUnknown };

class Maker {
 public:
  Maker(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  double threshold() {
    static const double kGrid[] = {-2.5, 0.1, 0.5, 1.5, 2.45, 3.0, 1.0 / 3.0};
    double t = chance(0.6) ? kGrid[pick(7)] : (pick(41) - 20) / 4.0;
    thresholds_.push_back(t);
    return t;
  }

  Pred simple(const std::string& field, const std::string& op, double t) {
    Pred p;
    p.kind = Pred::kSimple;
    p.field = field;
    p.op = op;
    p.t = t;
    return p;
  }
  Pred category(const std::string& op, std::vector<std::string> set) {
    Pred p;
    p.kind = op == "equal" || op == "notEqual" ? Pred::kSimple : Pred::kSet;
    p.field = kCategorical;
    p.op = op;
    if (p.kind == Pred::kSimple) p.value = set[0];
    p.set = std::move(set);
    return p;
  }
  std::vector<std::string> subset() {
    std::vector<std::string> s;
    for (const std::string& v : kCategories) {
      if (chance(0.5)) s.push_back(v);
    }
    if (s.empty()) s.push_back(kCategories[pick(4)]);
    if (s.size() == kCategories.size()) s.pop_back();
    return s;
  }

  // Children whose predicates never hold together, or a first child that
  // is a leaf followed by a catch-all: the shapes rules say exactly.
  std::vector<Pred> split(int depth, bool* leaf_first) {
    *leaf_first = false;
    const std::string f = kContinuous[pick(2)];
    switch (pick(null_on_missing_ || depth == 0 ? 5 : 6)) {
      case 0: {
        double t = threshold();
        if (chance(0.5)) return {simple(f, "lessThan", t), simple(f, "greaterOrEqual", t)};
        return {simple(f, "greaterOrEqual", t), simple(f, "lessThan", t)};
      }
      case 1: {
        double t = threshold();
        return {simple(f, "lessOrEqual", t), simple(f, "greaterThan", t)};
      }
      case 2: {
        double t = threshold();
        std::vector<Pred> three = {simple(f, "lessThan", t), simple(f, "equal", t), simple(f, "greaterThan", t)};
        std::shuffle(three.begin(), three.end(), rng_);
        if (chance(0.3)) three.pop_back();  // rows of the missing side get no prediction
        return three;
      }
      case 3: {
        std::vector<std::string> s = subset();
        if (chance(0.5)) return {category("isIn", s), category("isNotIn", s)};
        return {category("equal", {s[0]}), category("notEqual", {s[0]})};
      }
      case 4: {
        // A range on one side, the rest of the line beyond a gap.
        double a = threshold(), b = threshold();
        if (a > b) std::swap(a, b);
        Pred middle;
        middle.kind = Pred::kAnd;
        middle.parts = {simple(f, "greaterThan", a), simple(f, "lessOrEqual", b)};
        return {middle, simple(f, "greaterThan", b)};
      }
      default: {
        Pred both;
        both.kind = Pred::kAnd;
        both.parts = {simple(f, "lessOrEqual", threshold()), category("isIn", subset())};
        *leaf_first = true;
        return {both, Pred()};
      }
    }
  }

  void grow(TNode* node, int depth) {
    node->id = next_id();
    if (depth >= 4 || (depth > 0 && chance(0.3))) {
      for (size_t k = 0; k < kClasses.size(); ++k) node->counts.push_back(pick(4) == 0 ? 0 : pick(20));
      if (node->counts[0] + node->counts[1] + node->counts[2] == 0) node->counts[pick(3)] = 1;
      return;
    }
    bool leaf_first = false;
    std::vector<Pred> preds = split(depth, &leaf_first);
    if (chance(0.15)) {
      Pred never;
      never.kind = Pred::kFalse;
      preds.insert(preds.begin() + pick(static_cast<int>(preds.size()) + 1), never);
      if (leaf_first && preds[0].kind == Pred::kFalse) std::swap(preds[0], preds[1]);
    }
    for (size_t i = 0; i < preds.size(); ++i) {
      node->children.emplace_back();
      node->children.back().pred = preds[i];
      grow(&node->children.back(), leaf_first && i == 0 ? 99 : depth + 1);
    }
  }

  std::string next_id() {
    ++ids_;
    switch (id_style_) {
      case 0: return std::to_string(ids_ * 3);
      case 1: return "n" + std::to_string(ids_);
      default: return "";
    }
  }

  static std::string score_of(const TNode& leaf) {
    size_t best = 0;
    for (size_t k = 1; k < leaf.counts.size(); ++k) {
      if (leaf.counts[k] > leaf.counts[best]) best = k;
    }
    return kClasses[best];
  }

  void write_pred(const Pred& p, std::string* out) {
    switch (p.kind) {
      case Pred::kTrue: *out += "<True/>"; break;
      case Pred::kFalse: *out += "<False/>"; break;
      case Pred::kSimple:
        *out += "<SimplePredicate field=\"" + xml(p.field) + "\" operator=\"" + p.op + "\" value=\"" +
                (p.field == kCategorical ? xml(p.value) : exact(p.t)) + "\"/>";
        break;
      case Pred::kSet:
        *out += "<SimpleSetPredicate field=\"" + xml(p.field) + "\" booleanOperator=\"" + p.op +
                "\"><Array type=\"string\" n=\"" + std::to_string(p.set.size()) + "\">";
        for (const std::string& v : p.set) *out += "\"" + xml(v) + "\" ";
        *out += "</Array></SimpleSetPredicate>";
        break;
      case Pred::kAnd:
        *out += "<CompoundPredicate booleanOperator=\"and\">";
        for (const Pred& part : p.parts) write_pred(part, out);
        *out += "</CompoundPredicate>";
        break;
    }
  }

  void write_node(const TNode& node, std::string* out) {
    *out += "<Node";
    if (!node.id.empty()) *out += " id=\"" + node.id + "\"";
    if (node.children.empty()) *out += " score=\"" + score_of(node) + "\"";
    *out += ">";
    write_pred(node.pred, out);
    for (size_t k = 0; k < node.counts.size(); ++k) {
      *out += "<ScoreDistribution value=\"" + kClasses[k] + "\" recordCount=\"" + std::to_string(node.counts[k]) + "\"/>";
    }
    *out += "\n";
    for (const TNode& child : node.children) write_node(child, out);
    *out += "</Node>\n";
  }

  Truth eval(const Pred& p, const std::vector<Value>& row) {
    switch (p.kind) {
      case Pred::kTrue: return Truth::kTrue;
      case Pred::kFalse: return Truth::kFalse;
      case Pred::kAnd: {
        Truth all = Truth::kTrue;
        for (const Pred& part : p.parts) {
          Truth t = eval(part, row);
          if (t == Truth::kFalse) return Truth::kFalse;
          if (t == Truth::kUnknown) all = Truth::kUnknown;
        }
        return all;
      }
      default: break;
    }
    const Value& v = row[column_of(p.field)];
    if (std::holds_alternative<std::monostate>(v)) return Truth::kUnknown;
    bool holds;
    if (p.field == kCategorical) {
      const std::string& s = std::get<std::string>(v);
      bool in = false;
      for (const std::string& m : p.set) in = in || m == s;
      holds = (p.op == "equal" || p.op == "isIn") ? in : !in;
    } else {
      double x = std::get<double>(v);
      if (p.op == "lessThan") holds = x < p.t;
      else if (p.op == "lessOrEqual") holds = x <= p.t;
      else if (p.op == "greaterThan") holds = x > p.t;
      else if (p.op == "greaterOrEqual") holds = x >= p.t;
      else holds = x == p.t;
    }
    return holds ? Truth::kTrue : Truth::kFalse;
  }

  static size_t column_of(const std::string& field) {
    return field == kContinuous[0] ? 0 : field == kContinuous[1] ? 1 : 2;
  }

  // The tree's own walk: from the root, the first child whose predicate is
  // true; a leaf gives its prediction, a node without a true child none.
  // With nullPrediction, a predicate on a missing value ends the walk.
  const TNode* walk(const TNode& root, const std::vector<Value>& row, std::string* path) {
    if (eval(root.pred, row) != Truth::kTrue) return nullptr;
    const TNode* node = &root;
    *path = "root";
    while (!node->children.empty()) {
      const TNode* next = nullptr;
      for (size_t i = 0; i < node->children.size() && next == nullptr; ++i) {
        Truth t = eval(node->children[i].pred, row);
        if (t == Truth::kUnknown && null_on_missing_) {
          *path += " / stopped at a missing value";
          return nullptr;
        }
        if (t == Truth::kTrue) {
          next = &node->children[i];
          *path += " / child " + std::to_string(i + 1);
        }
      }
      if (next == nullptr) {
        *path += " / no true child";
        return nullptr;
      }
      node = next;
    }
    return node;
  }

  PmmlScenario make(int data_rows, const Fills& fills) {
    PmmlScenario s;
    id_style_ = pick(3);
    null_on_missing_ = pick(4) == 0;
    TNode root;
    root.pred = Pred();
    grow(&root, 0);

    std::string& out = s.pmml;
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PMML version=\"4.4\" xmlns=\"http://www.dmg.org/PMML-4_4\">\n"
          "<Header/>\n<DataDictionary>\n";
    for (const char* f : kContinuous) {
      out += "<DataField name=\"" + std::string(f) + "\" optype=\"continuous\" dataType=\"double\"/>\n";
    }
    out += "<DataField name=\"c\" optype=\"categorical\" dataType=\"string\">";
    for (const std::string& v : kCategories) out += "<Value value=\"" + xml(v) + "\"/>";
    out += "</DataField>\n<DataField name=\"label\" optype=\"categorical\" dataType=\"string\">";
    for (const std::string& v : kClasses) out += "<Value value=\"" + v + "\"/>";
    out += "</DataField>\n</DataDictionary>\n<TreeModel functionName=\"classification\"";
    if (null_on_missing_) out += " missingValueStrategy=\"nullPrediction\"";
    out += ">\n<MiningSchema><MiningField name=\"label\" usageType=\"target\"/></MiningSchema>\n";
    write_node(root, &out);
    out += "</TreeModel>\n</PMML>\n";

    s.output_names = {"label"};
    for (const std::string& c : kClasses) s.output_names.push_back("Prob_" + c);
    s.data.columns = {{"x", false}, {"y_z", false}, {"c", true}};
    for (int r = 0; r < data_rows; ++r) {
      std::vector<Value> row;
      for (int c = 0; c < 2; ++c) {
        if (chance(0.06)) {
          row.emplace_back(std::monostate());
          continue;
        }
        double x;
        if (!thresholds_.empty() && chance(0.7)) {
          x = thresholds_[pick(static_cast<int>(thresholds_.size()))];
          int side = pick(3);
          if (side == 1) x = std::nextafter(x, -kInf);
          if (side == 2) x = std::nextafter(x, kInf);
        } else {
          x = (pick(81) - 40) / 8.0;
        }
        row.emplace_back(x);
      }
      if (chance(0.06)) row.emplace_back(std::monostate());
      else row.emplace_back(kCategories[pick(4)]);
      std::string path;
      const TNode* leaf = walk(root, row, &path);
      std::vector<Value> expected;
      if (leaf == nullptr) {
        expected.emplace_back(fills.text);
        for (size_t k = 0; k < kClasses.size(); ++k) expected.emplace_back(fills.real);
      } else {
        expected.emplace_back(score_of(*leaf));
        double total = 0;
        for (int n : leaf->counts) total += n;
        for (int n : leaf->counts) expected.emplace_back(n / total);
        path += " (leaf " + (leaf->id.empty() ? std::string("without id") : leaf->id) + ")";
      }
      s.data.rows.push_back(std::move(row));
      s.expected.push_back(std::move(expected));
      s.paths.push_back(std::move(path));
    }
    return s;
  }

 private:
  std::mt19937 rng_;
  std::vector<double> thresholds_;
  int ids_ = 0;
  int id_style_ = 0;
  bool null_on_missing_ = false;
};

}  // namespace

PmmlScenario make_pmml_scenario(uint32_t seed, int data_rows, const Fills& fills) {
  return Maker(seed).make(data_rows, fills);
}

}  // namespace vandrel::testing
