// Reading a PMML 4.x document into a TreeModel (model/tree_model.h): a
// single TreeModel, or a MiningModel whose Segmentation combines TreeModels
// (sum, average, weightedAverage, majorityVote, weightedMajorityVote), or
// the modelChain of boosted classification (TreeModels summed into a margin
// per class, then a RegressionModel with logit or softmax normalisation).
// The XML is read by model/pmml_reader.h; anything else is refused with the
// element and its line.
#pragma once

#include <string_view>

#include "common/status.h"
#include "model/tree_model.h"

namespace vandrel {
class Env;
}  // namespace vandrel

namespace vandrel::model {

// `name` names the file in messages. A failed status keeps the kind of
// the failure: not found or an I/O error reading the file, corrupt for what
// is not PMML or contradicts itself, unsupported for a model this reading
// cannot follow.
Status parse_pmml_model(std::string_view text, const char* name, TreeModel* model);
Status read_pmml_model_file(Env* env, const char* path, TreeModel* model);

}  // namespace vandrel::model
