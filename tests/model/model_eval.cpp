/*
 * Scores one row straight from the model's structures. predict walks each tree with leaf_of, adds
 * up what the leaves hold in the way the combination asks, then either divides by the total weight
 * or applies each output's intercept, coefficient and the link. One tree that ends without a leaf
 * empties the whole prediction.
 */
#include "tests/model/model_eval.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vandrel::testing {

using namespace vandrel::model;

namespace {

// The row carries a category's index while the set holds texts, so the index becomes its text
// before the search. An index past the end of the values throws from at().
bool in_set(const TreeModel& model, const Node& node, double x) {
  const Feature& feature = model.features[static_cast<size_t>(node.feature)];
  const std::string& value = feature.values.at(static_cast<size_t>(x));
  const auto& set = model.category_sets.at(static_cast<size_t>(node.category_set));
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool holds(const TreeModel& model, const Node& node, double x) {
  const double t = node.threshold;
  switch (node.comparison) {
    // Both sides are rounded to float first: 0.49999999 is below 0.5 as a double but rounds to
    // 0.5f, so this is false where kLess would be true.
    case Comparison::kFloat32Less: return static_cast<float>(x) < static_cast<float>(t);
    case Comparison::kLess: return x < t;
    case Comparison::kLessOrEqual: return x <= t;
    case Comparison::kGreater: return x > t;
    case Comparison::kGreaterOrEqual: return x >= t;
    case Comparison::kEqual: return x == t;
    case Comparison::kNotEqual: return x != t;
    case Comparison::kIsIn: return in_set(model, node, x);
    case Comparison::kIsNotIn: return !in_set(model, node, x);
    // leaf_of sends a NaN to node.missing without calling holds, so x is present whenever this is
    // reached.
    case Comparison::kIsMissing: return false;
    case Comparison::kIsNotMissing: return true;
    case Comparison::kAlways: return true;
  }
  return false;
}

double logistic(double m) { return 1 / (1 + std::exp(-m)); }

}  // namespace

int32_t leaf_of(const TreeModel& model, const Tree& tree, const Row& row) {
  int32_t index = 0;
  // A path that repeats no node ends within this bound, so only a looping walk runs out of steps.
  for (size_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    if (index == kNoNode) return kNoNode;
    const Node& node = tree.nodes.at(static_cast<size_t>(index));
    if (node.leaf) return index;
    const double x = row.at(static_cast<size_t>(node.feature));
    index = std::isnan(x) ? node.missing : holds(model, node, x) ? node.yes : node.no;
  }
  return kNoNode;  // a cycle: the reader should have refused the tree
}

std::vector<double> predict(const TreeModel& model, const Row& row) {
  const bool classes = model.task == Task::kClassification;
  const size_t k_count = model.classes.size();
  std::vector<double> sums(model.combination == Combination::kSum ? model.outputs.size()
                           : classes                               ? k_count
                                                                   : 1);
  double total_weight = 0;
  for (const Tree& tree : model.trees) {
    const int32_t leaf = leaf_of(model, tree, row);
    if (leaf == kNoNode) return {};
    const Node& node = tree.nodes[static_cast<size_t>(leaf)];
    total_weight += tree.weight;
    switch (model.combination) {
      case Combination::kSum: sums.at(static_cast<size_t>(tree.output)) += tree.weight * node.value; break;
      case Combination::kAverage:
      case Combination::kWeightedAverage: {
        const double w = model.combination == Combination::kAverage ? 1 : tree.weight;
        // Takes back the weight added above so that the tree counts as 1: a weight of 3 adds 3,
        // then -2.
        if (model.combination == Combination::kAverage) total_weight += 1 - tree.weight;
        if (!classes) {
          sums[0] += w * node.value;
        } else {
          for (size_t k = 0; k < k_count; ++k) {
            // The leaf stores an offset; its k_count probabilities lie in a row from there in the
            // tree's array.
            sums[k] += w * tree.probabilities.at(static_cast<size_t>(node.distribution) + k);
          }
        }
        break;
      }
      case Combination::kMajorityVote:
      case Combination::kWeightedMajorityVote: {
        const double w = model.combination == Combination::kMajorityVote ? 1 : tree.weight;
        if (model.combination == Combination::kMajorityVote) total_weight += 1 - tree.weight;
        // For votes the leaf's value is a class index, not a quantity to add.
        sums.at(static_cast<size_t>(node.value)) += w;
        break;
      }
    }
  }
  if (model.combination != Combination::kSum) {
    for (double& s : sums) s /= total_weight;
    return sums;
  }
  for (size_t k = 0; k < sums.size(); ++k) {
    sums[k] = model.outputs[k].intercept + model.outputs[k].coefficient * sums[k];
  }
  switch (model.link) {
    case Link::kIdentity: return sums;
    case Link::kLogistic: {
      const double p = logistic(sums[0]);
      if (!classes) return {p};
      std::vector<double> probabilities(2, 1 - p);
      probabilities[model.positive_class] = p;
      return probabilities;
    }
    case Link::kSoftmax: {
      // Taking off the largest sum keeps exp from overflowing: 2.5, 2.5 and 1002.5 become
      // exponents -1000, -1000 and 0, hence probabilities 0, 0 and 1.
      const double top = *std::max_element(sums.begin(), sums.end());
      double total = 0;
      for (double& s : sums) total += (s = std::exp(s - top));
      for (double& s : sums) s /= total;
      return sums;
    }
  }
  return sums;
}

}  // namespace vandrel::testing
