/*
 * Renders a tree model as text for people: a summary of the whole model, and one tree as an
 * indented listing or a Graphviz graph. Both tree views word their nodes through split_text and
 * leaf_text, so a change there shows in both. The listing walks from node 0 along the yes and no
 * links, while the graph goes through the node array in index order. The model is only read, and
 * its indices (features, category sets, child nodes) must be valid, as most lookups are unchecked.
 */
#include "kvt/model_view.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace vandrel::kvt {

using namespace vandrel::model;

namespace {

// The shortest text that reads back as the same number.
std::string number(double value, bool float32) {
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the conversion cannot run out of room and its error code is not examined.
  char buffer[64];
  // A float held in a double must be narrowed first: 0.1f would otherwise print as
  // 0.10000000149011612 instead of 0.1.
  auto result = float32 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                        : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string set_text(const std::vector<std::string>& set) {
  std::string text = "(";
  for (size_t i = 0; i < set.size(); ++i) text += (i > 0 ? ", '" : "'") + set[i] + "'";
  return text + ")";
}

// The feature name is looked up before the comparison is examined, so a split node needs a valid
// feature index even where the text leaves the name out, as for kAlways.
std::string split_text(const TreeModel& model, const Node& node) {
  const std::string& name = model.features[static_cast<size_t>(node.feature)].name;
  const bool f32 = node.comparison == Comparison::kFloat32Less;
  const std::string t = number(node.threshold, f32);
  switch (node.comparison) {
    case Comparison::kFloat32Less: return "float32(" + name + ") < " + t;
    case Comparison::kLess: return name + " < " + t;
    case Comparison::kLessOrEqual: return name + " <= " + t;
    case Comparison::kGreater: return name + " > " + t;
    case Comparison::kGreaterOrEqual: return name + " >= " + t;
    case Comparison::kEqual: return name + " = " + t;
    case Comparison::kNotEqual: return name + " <> " + t;
    case Comparison::kIsIn:
      return name + " in " + set_text(model.category_sets[static_cast<size_t>(node.category_set)]);
    case Comparison::kIsNotIn:
      return name + " not in " + set_text(model.category_sets[static_cast<size_t>(node.category_set)]);
    case Comparison::kIsMissing: return name + " is missing";
    case Comparison::kIsNotMissing: return name + " is present";
    case Comparison::kAlways: return "true";
  }
  // The switch has no default, so a compiler can warn when a new Comparison value lacks its case;
  // this return covers a value outside the enumeration.
  return "";
}

std::string leaf_text(const TreeModel& model, const Tree& tree, const Node& node) {
  // Here the leaf's value is an index into classes, and at() throws when it is out of range. With
  // kSum it is a plain number, even for classification, and is printed as such below.
  if (model.task == Task::kClassification && model.combination != Combination::kSum) {
    std::string text = "class " + model.classes.at(static_cast<size_t>(node.value));
    if (node.distribution >= 0) {
      text += " (";
      for (size_t k = 0; k < model.classes.size(); ++k) {
        // distribution is the offset of the leaf's first probability in an array shared by the
        // tree: with three classes and offset 6, entries 6, 7 and 8 are read.
        text += (k > 0 ? ", " : "") + model.classes[k] + ": " +
                number(tree.probabilities[static_cast<size_t>(node.distribution) + k], false);
      }
      text += ")";
    }
    return text;
  }
  return "leaf " + number(node.value, model.source == Source::kXgboost);
}

std::string missing_text(const Node& node) {
  // Compared with the children before kNoNode, so when the yes child is itself null and missing
  // values go there too, the answer is "yes", not "null".
  if (node.missing == node.yes) return "yes";
  if (node.missing == node.no) return "no";
  if (node.missing == kNoNode) return "null";
  return "node " + std::to_string(node.missing);
}

}  // namespace

std::string model_summary(const TreeModel& model) {
  std::string text = std::string("source: ") + (model.source == Source::kXgboost ? "xgboost" : "pmml") + "\n";
  text += std::string("task: ") + (model.task == Task::kRegression ? "regression" : "classification") + "\n";
  if (model.source == Source::kXgboost) text += "objective: " + model.objective + "\n";
  if (!model.base_score.empty()) text += "base_score: " + model.base_score + "\n";
  text += std::string("combination: ") + combination_name(model.combination) + "\n";
  text += std::string("link: ") + link_name(model.link) + "\n";
  if (!model.classes.empty()) {
    text += "classes: " + std::to_string(model.classes.size()) + " (";
    for (size_t k = 0; k < model.classes.size(); ++k) text += (k > 0 ? ", " : "") + model.classes[k];
    text += ")\n";
  }
  text += "features: " + std::to_string(model.features.size()) + "\n";
  int depth = 0;
  int64_t leaves = 0;
  for (const Tree& tree : model.trees) {
    // Depth is the maximum over the trees but leaves are a sum: trees of depths 3 and 5 with 8 and
    // 20 leaves give depth 5 and 28 leaves. A model without trees shows 0 for both.
    depth = std::max(depth, tree_depth(tree));
    leaves += tree_leaves(tree);
  }
  text += "trees: " + std::to_string(model.trees.size()) + "\n";
  text += "depth: " + std::to_string(depth) + " (deepest tree)\n";
  text += "leaves: " + std::to_string(leaves) + "\n";
  return text;
}

std::string model_tree_text(const TreeModel& model, size_t index) {
  const Tree& tree = model.trees.at(index);
  std::string text = "tree " + tree.id;
  if (model.outputs.size() > 1) text += " (output " + std::to_string(tree.output) + ")";
  if (tree.weight != 1) text += " (weight " + number(tree.weight, model.source == Source::kXgboost) + ")";
  text += "\n";
  // Each node once, depth first, yes side before no side.
  std::vector<std::pair<int32_t, int>> stack = {{0, 1}};
  // A node that several parents share is printed where it is first reached and skipped later,
  // which also keeps a cycle of links from looping forever.
  std::vector<bool> seen(tree.nodes.size());
  while (!stack.empty()) {
    auto [i, depth] = stack.back();
    stack.pop_back();
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    // Must come before the lookups below, since kNoNode is a marker and not an index into seen or
    // nodes.
    if (i == kNoNode) {
      text += indent + "null\n";
      continue;
    }
    if (seen[static_cast<size_t>(i)]) continue;
    seen[static_cast<size_t>(i)] = true;
    const Node& node = tree.nodes[static_cast<size_t>(i)];
    text += indent + std::to_string(i) + ": ";
    if (node.leaf) {
      text += leaf_text(model, tree, node) + "\n";
      continue;
    }
    text += split_text(model, node) + " [missing: " + missing_text(node) + "]\n";
    // The stack gives back the last entry first, so the no side is pushed first: with yes 1 and no
    // 2, node 1 and what lies under it are printed before node 2.
    stack.push_back({node.no, depth + 1});
    stack.push_back({node.yes, depth + 1});
  }
  return text;
}

std::string model_tree_dot(const TreeModel& model, size_t index) {
  const Tree& tree = model.trees.at(index);
  // A DOT string ends at a bare double quote, so quotes and backslashes from names and categories
  // get a backslash in front.
  auto quoted = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
  };
  std::string text = "digraph tree {\n  node [shape=box];\n";
  bool has_null = false;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& node = tree.nodes[i];
    const std::string id = "n" + std::to_string(i);
    text += "  " + id + " [label=" + quoted(node.leaf ? leaf_text(model, tree, node) : split_text(model, node)) + "];\n";
    if (node.leaf) continue;
    auto edge = [&](int32_t to, const std::string& label) {
      // Links to no node share one box named null, declared after the loop if an edge used it.
      has_null = has_null || to == kNoNode;
      text += "  " + id + " -> " + (to == kNoNode ? std::string("null") : "n" + std::to_string(to)) +
              " [label=" + quoted(label) + "];\n";
    };
    // Missing values get an edge of their own only when they go to neither child: with yes 1, no 2
    // and missing 2, the edges are "yes" to n1 and "no, missing" to n2.
    const std::string missing = node.missing == node.yes ? "yes, missing" : "yes";
    edge(node.yes, missing);
    edge(node.no, node.missing == node.no ? "no, missing" : "no");
    if (node.missing != node.yes && node.missing != node.no) edge(node.missing, "missing");
  }
  if (has_null) text += "  null [shape=plaintext];\n";
  return text + "}\n";
}

}  // namespace vandrel::kvt
