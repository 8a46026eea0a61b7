#include "model/tree.h"

#include <utility>

namespace vandrel::model {

namespace {

// Calls visit(node, depth) for each node reachable from the root, each
// once; a child index out of range or met again is passed over.
template <typename Visit>
void walk(const Tree& tree, Visit visit) {
  if (tree.nodes.empty()) return;
  std::vector<bool> seen(tree.nodes.size());
  std::vector<std::pair<int32_t, int>> stack = {{0, 0}};
  while (!stack.empty()) {
    auto [index, depth] = stack.back();
    stack.pop_back();
    if (index < 0 || static_cast<size_t>(index) >= tree.nodes.size() || seen[static_cast<size_t>(index)]) continue;
    seen[static_cast<size_t>(index)] = true;
    const Node& node = tree.nodes[static_cast<size_t>(index)];
    visit(node, depth);
    if (!node.leaf) {
      stack.push_back({node.no, depth + 1});
      stack.push_back({node.yes, depth + 1});
      stack.push_back({node.missing, depth + 1});
    }
  }
}

}  // namespace

int tree_depth(const Tree& tree) {
  int deepest = 0;
  walk(tree, [&](const Node& node, int depth) {
    if (node.leaf && depth > deepest) deepest = depth;
  });
  return deepest;
}

int64_t tree_leaves(const Tree& tree) {
  int64_t leaves = 0;
  walk(tree, [&](const Node& node, int) { leaves += node.leaf ? 1 : 0; });
  return leaves;
}

}  // namespace vandrel::model
