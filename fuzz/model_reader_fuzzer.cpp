// Any bytes as a model file: an XGBoost model saved as JSON, and a PMML
// document of trees or of an ensemble. Each reader either refuses the input
// with a message, or gives a model the statement writers can walk: every
// child index a node of its tree (or no node), every walk from the root
// ending at a leaf, every feature, category set, output slot and class
// distribution within the model's lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "model/pmml_model_reader.h"
#include "model/tree_model.h"
#include "model/xgboost_reader.h"

namespace {

using vandrel::Status;
using namespace vandrel::model;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "model_reader_fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

bool is_node(const Tree& tree, int32_t index) {
  return index == kNoNode || (index >= 0 && static_cast<size_t>(index) < tree.nodes.size());
}

void check_node(const TreeModel& model, const Tree& tree, const Node& node) {
  if (node.leaf) {
    if (node.distribution >= 0 &&
        static_cast<size_t>(node.distribution) + model.classes.size() > tree.probabilities.size()) {
      fail("a distribution past the tree's probabilities");
    }
    return;
  }
  if (node.feature < 0 || static_cast<size_t>(node.feature) >= model.features.size()) fail("a feature past the list");
  if (!is_node(tree, node.yes) || !is_node(tree, node.no) || !is_node(tree, node.missing)) {
    fail("a child past the tree");
  }
  const bool set = node.comparison == Comparison::kIsIn || node.comparison == Comparison::kIsNotIn;
  if (set && (node.category_set < 0 || static_cast<size_t>(node.category_set) >= model.category_sets.size())) {
    fail("a category set past the list");
  }
}

// Every walk from the root ends: no node is met twice on one path.
void check_paths(const Tree& tree) {
  if (tree.nodes.empty()) fail("a tree without nodes");
  std::vector<uint8_t> on_path(tree.nodes.size(), 0);
  std::vector<std::pair<int32_t, int>> stack = {{0, 0}};
  while (!stack.empty()) {
    auto& [index, step] = stack.back();
    const Node& node = tree.nodes[static_cast<size_t>(index)];
    const int32_t children[] = {node.yes, node.no, node.missing};
    if (node.leaf || step == 3) {
      on_path[static_cast<size_t>(index)] = 0;
      stack.pop_back();
      continue;
    }
    on_path[static_cast<size_t>(index)] = 1;
    const int32_t child = children[step++];
    if (child == kNoNode) continue;
    if (on_path[static_cast<size_t>(child)] != 0) fail("a cycle");
    stack.push_back({child, 0});
  }
}

void check_model(const TreeModel& model) {
  if (model.trees.empty()) fail("a model without trees");
  if (model.task == Task::kClassification && model.classes.empty()) fail("a classification without classes");
  for (const Tree& tree : model.trees) {
    if (model.combination == Combination::kSum &&
        (tree.output < 0 || static_cast<size_t>(tree.output) >= model.outputs.size())) {
      fail("an output slot past the list");
    }
    for (const Node& node : tree.nodes) check_node(model, tree, node);
    check_paths(tree);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TreeModel model;
  Status status = parse_xgboost_json(input, "fuzz.json", &model);
  if (status.ok()) {
    check_model(model);
  } else if (status.text().empty()) {
    fail("an XGBoost refusal without a message");
  }
  model = TreeModel();
  status = parse_pmml_model(input, "fuzz.pmml", &model);
  if (status.ok()) {
    check_model(model);
  } else if (status.text().empty()) {
    fail("a PMML refusal without a message");
  }
  return 0;
}
