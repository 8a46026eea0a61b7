// A tree model in memory: the one form that every model file is read into
// (model/xgboost_reader.h, model/pmml_model_reader.h) and that the statement
// writers read. A model is a list of trees over named features, how their
// results are combined, the intercepts and the link that turn the combined
// margins into the prediction.
//
// What a model predicts for one row (model/tree.h for the walk of a tree):
//   regression, kSum:    y = link(intercept[0] + coefficient[0] * sum_t weight_t * leaf_t)
//   kAverage:            the mean of the leaves (classification: of the leaves' distributions)
//   kWeightedAverage:    sum_t weight_t * leaf_t / sum_t weight_t (likewise)
//   kMajorityVote:       the class most trees' leaves name (ties: the first class in
//                        Model::classes); kWeightedMajorityVote counts weight_t per tree
//   classification, kSum (boosted trees): one margin per output slot k,
//                        m_k = intercept[k] + coefficient[k] * sum_{t: output_t = k} weight_t * leaf_t,
//                        then the link: kLogistic with one slot gives
//                        p(classes[positive_class]) = 1 / (1 + exp(-m_0)) and the other class
//                        1 - p; kSoftmax gives p_k = exp(m_k) / sum_j exp(m_j) over the
//                        classes in order; the class is the argmax (ties: the first).
// A tree that reaches kNoNode gives no prediction, and so does the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/tree.h"

namespace vandrel::model {

enum class Task : uint8_t { kRegression, kClassification };

enum class Combination : uint8_t {
  kSum,                   // XGBoost; PMML sum and the summing half of modelChain
  kAverage,               // PMML average (a single TreeModel is an average of one tree)
  kWeightedAverage,
  kMajorityVote,
  kWeightedMajorityVote,
};

enum class Link : uint8_t {
  kIdentity,              // reg:squarederror and the others; binary:logitraw (the margin)
  kLogistic,              // reg:logistic, binary:logistic; RegressionModel logit
  kSoftmax,               // multi:softprob, multi:softmax; RegressionModel softmax
};

struct Feature {
  std::string name;
  bool categorical = false;
  std::vector<std::string> values;   // PMML: its valid Values, in document order
};

// One output slot of a summed model: its margin is intercept + coefficient
// * the weighted sum of its trees.
struct Output {
  double intercept = 0;    // XGBoost: base_score in margin space (a float32 value)
  double coefficient = 1;  // PMML RegressionModel: the NumericPredictor's coefficient
};

enum class Source : uint8_t { kXgboost, kPmml };

struct TreeModel {
  Source source = Source::kXgboost;
  Task task = Task::kRegression;
  std::string objective;             // XGBoost's objective name, or PMML's functionName
  std::string target;                // the predicted field's name, or ""
  std::vector<std::string> classes;  // classification: the class labels, in output order
  size_t positive_class = 1;         // kLogistic classification: the class the link gives
  std::vector<Feature> features;
  std::vector<std::vector<std::string>> category_sets;  // the sets of kIsIn and kIsNotIn
  std::vector<Tree> trees;
  Combination combination = Combination::kSum;
  std::vector<Output> outputs;       // kSum: one per output slot (trees' `output` < size)
  Link link = Link::kIdentity;
  std::string base_score;            // XGBoost's base_score as written, for summaries
};

// Name of a combination or link, as the summaries print it.
const char* combination_name(Combination combination);
const char* link_name(Link link);

}  // namespace vandrel::model
