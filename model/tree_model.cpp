/*
 * Turns a model's Combination and Link values into constant strings through plain switches that
 * keep no state.
 */
#include "model/tree_model.h"

namespace vandrel::model {

const char* combination_name(Combination combination) {
  switch (combination) {
    case Combination::kSum: return "sum";
    case Combination::kAverage: return "average";
    case Combination::kWeightedAverage: return "weightedAverage";
    case Combination::kMajorityVote: return "majorityVote";
    case Combination::kWeightedMajorityVote: return "weightedMajorityVote";
  }
  // Reached just by a value outside the enumeration; the caller then gets an empty string, not a
  // null pointer.
  return "";
}

const char* link_name(Link link) {
  switch (link) {
    case Link::kIdentity: return "identity";
    case Link::kLogistic: return "logistic";
    case Link::kSoftmax: return "softmax";
  }
  return "";
}

}  // namespace vandrel::model
