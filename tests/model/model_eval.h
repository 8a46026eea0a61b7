// A plain evaluator of the in-memory model form, for the tests only: it
// walks each tree as model/tree.h describes and combines the leaves as
// model/tree_model.h does, so that its predictions can be set beside the
// ones of the library that trained the model.
#pragma once

#include <cstdint>
#include <vector>

#include "model/tree_model.h"

namespace vandrel::testing {

// A row: one double per feature, NaN for a missing value; a categorical
// feature's value is the index of its category in Feature::values.
using Row = std::vector<double>;

// The index of the leaf that `row` reaches, or model::kNoNode.
int32_t leaf_of(const model::TreeModel& model, const model::Tree& tree, const Row& row);

// Regression: the one value. Classification: one probability per class
// (votes over their total for the vote combinations). Empty when a tree
// gives no prediction.
std::vector<double> predict(const model::TreeModel& model, const Row& row);

}  // namespace vandrel::testing
