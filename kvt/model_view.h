// What kvt info and kvt tree print for a model file (model/tree_model.h):
// a summary of the model, and one of its trees as text or as Graphviz dot.
#pragma once

#include <string>

#include "model/tree_model.h"

namespace vandrel::kvt {

// "source: xgboost\ntask: classification\n...": the source, task, objective
// or combination, link, classes, features, trees, deepest tree and leaves.
std::string model_summary(const model::TreeModel& model);

// Tree `index` of the model, one node a line, indented by depth:
// "x0 < 0.5 (float32) [missing: yes]", then its yes side, its no side.
std::string model_tree_text(const model::TreeModel& model, size_t index);
std::string model_tree_dot(const model::TreeModel& model, size_t index);

}  // namespace vandrel::kvt
