// The leaf rules of a decision tree read from PMML. Every root-to-leaf path
// becomes one rule: its conditions merged per field (a range (lower, upper]
// for a continuous field, a group of category values for a categorical
// one), in the order in which the path first tests each field; the rules
// follow the leaves in document order, so that the first rule that holds
// is the leaf that the tree's walk (first true child) reaches.
//
// Only what the rules say exactly is accepted: x < t is x <= the largest
// double below t, x >= t is x > that double, x = t on a continuous field is
// the range (largest double below t, t]. Anything else is refused with the
// element and its line, among it a tree whose rows can stop at a node with
// no true child while a later rule would still take them.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "model/pmml_reader.h"

namespace vandrel::kvt {

// The document as model/pmml_reader.h reads it.
using model::kMaxPmmlDepth;
using model::parse_pmml;
using model::PmmlField;
using model::PmmlNode;
using model::PmmlPlace;
using model::PmmlPredicate;
using model::PmmlScore;
using model::PmmlTree;
using model::read_pmml_file;

// One condition row: a category value of a categorical field, or (with an
// empty category) the range (lower, upper] of a continuous field.
struct PmmlCondition {
  std::string variable;
  std::string category;
  double lower = 0;
  double upper = 0;
};

struct PmmlRule {
  std::string key;                     // the leaf's id, or its number
  std::vector<PmmlCondition> conditions;
  std::string score;                   // the leaf's score as written
  double score_value = 0;              // ... as a number, for a real score
  std::vector<double> probabilities;   // one per class, when asked for
};

// The output columns that can be asked for.
enum class PmmlOutput { kScore, kProbability, kId };

struct PmmlRules {
  bool integer_keys = false;           // every key is a 32-bit integer
  std::string score_name;              // the target field, or "score"
  bool real_score = false;             // the score column holds numbers
  std::vector<std::string> classes;    // the probability columns' classes
  std::vector<PmmlOutput> outputs;     // as asked for, or the default
  std::vector<PmmlRule> rules;
};

// Parses an --outputs value: score, probability and id, comma-separated,
// each at most once. Refused, saying why.
Status parse_pmml_outputs(const std::string& list, std::vector<PmmlOutput>* outputs);

// Makes the rules of `tree`. `outputs` empty: the score, and the class
// probabilities when every leaf has a score distribution. A failed status
// says where and why ("line 12, SimplePredicate: ..."): corrupt when the
// document contradicts itself (a field or class it does not declare, a
// number that is none), unsupported when rules cannot say what the tree
// does.
Status make_pmml_rules(const PmmlTree& tree, const std::vector<PmmlOutput>& outputs, PmmlRules* rules);

}  // namespace vandrel::kvt
