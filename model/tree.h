// One decision tree of a model, as its nodes in one array: node 0 is the
// root; an inner node splits the rows on one feature and sends each row to
// its yes child, its no child, or (when the feature is missing) its missing
// child; a leaf holds what the tree gives for the rows that reach it.
//
// The readers make trees in this form, and the statement writers walk it;
// neither needs the file the model came from. Numbers are kept as read:
// XGBoost's thresholds and leaf values are float32 values (read from their
// decimal text straight to float32, then held exactly in a double); PMML's
// are the doubles their text names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::model {

// How an inner node compares a row's value with its threshold or set. The
// row goes to the yes child when the comparison holds.
enum class Comparison : uint8_t {
  kFloat32Less,     // float32(x) < threshold: XGBoost's split, decided in float32
  kLess,            // x < threshold, in double (PMML lessThan)
  kLessOrEqual,     // x <= threshold (lessOrEqual)
  kGreater,         // x > threshold (greaterThan)
  kGreaterOrEqual,  // x >= threshold (greaterOrEqual)
  kEqual,           // x = threshold (equal, on a continuous field)
  kNotEqual,        // x <> threshold (notEqual, on a continuous field)
  kIsIn,            // the category is one of the set (isIn; equal on a categorical field)
  kIsNotIn,         // the category is none of the set (isNotIn; notEqual on a categorical field)
  kIsMissing,       // the value is missing (PMML isMissing): yes and missing are the same child
  kIsNotMissing,    // the value is present (isNotMissing): no and missing are the same child
  kAlways,          // PMML True: every present value goes to yes (a missing one to missing)
};

// A child index that is no node: a row sent there gets no prediction (NULL).
inline constexpr int32_t kNoNode = -1;

struct Node {
  bool leaf = false;

  // Inner node.
  int32_t feature = -1;            // index into Model::features
  Comparison comparison = Comparison::kFloat32Less;
  double threshold = 0;            // kFloat32Less: a float32 value, exactly
  int32_t category_set = -1;       // kIsIn, kIsNotIn: index into Model::category_sets
  int32_t yes = kNoNode;
  int32_t no = kNoNode;
  int32_t missing = kNoNode;       // yes, no, another node, or kNoNode (NULL)

  // Leaf.
  double value = 0;                // regression value or margin (XGBoost: a float32 value);
                                   // classification: the index of the leaf's class in Model::classes
  int32_t distribution = -1;       // classification with probabilities: index into
                                   // Tree::probabilities of Model::classes.size() values, else -1
};

struct Tree {
  std::vector<Node> nodes;         // nodes[0] is the root
  std::vector<double> probabilities;  // the leaves' class distributions, one after another
  int32_t output = 0;              // which output slot the tree adds to (XGBoost tree_info;
                                   // the class of a per-class boosted tree), else 0
  double weight = 1;               // weightedAverage, weightedMajorityVote, sum (dart's weight_drop)
  std::string id;                  // as the file names it (PMML Segment id), or its index
};

// Depth of the deepest leaf (a lone leaf has depth 0) and number of leaves,
// counting only the nodes reachable from the root.
int tree_depth(const Tree& tree);
int64_t tree_leaves(const Tree& tree);

}  // namespace vandrel::model
