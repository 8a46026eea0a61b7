// Reading an XGBoost model saved as JSON (Booster.save_model("m.json"), the
// JSON schema of XGBoost 1.x and 2.x) into a TreeModel (model/tree_model.h).
//
// Read: gbtree boosters, and dart with each tree's weight_drop as its
// weight; the objectives of identity-link regression (reg:squarederror and
// its kin), reg:logistic, binary:logistic, binary:logitraw, multi:softprob
// and multi:softmax; base_score, num_class, tree_info and each node's
// default_left. Every threshold and leaf value goes from its decimal text
// straight to float32. Refused with what and where: other boosters
// (gblinear), other objectives, categorical splits, trees with leaf vectors,
// and anything that does not make a tree.
//
// The model: task, classes "0" to "K-1" (binary: "0" and "1", the link
// giving class 1), one output slot per class for multi-class objectives,
// otherwise one; node i of a tree is node i of the file's tree, so a leaf's
// index is what Booster.predict(pred_leaf=True) gives.
#pragma once

#include <string_view>

#include "common/status.h"
#include "model/tree_model.h"

namespace vandrel::model {

// `name` names the file in messages.
Status parse_xgboost_json(std::string_view text, const char* name, TreeModel* model);

}  // namespace vandrel::model
