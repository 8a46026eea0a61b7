// Reading a PMML document that holds decision trees: the fields of its
// DataDictionary, the target of its MiningSchema and the trees of Nodes
// with their predicates and score distributions. The XML is read by expat
// as a stream; only the elements that describe the trees are kept,
// everything else (headers, extensions, transformations) is passed over.
//
// Two readings: parse_pmml takes one TreeModel with strategies that rules
// can follow (kvt import-pmml, kvt/pmml_rules.h); parse_pmml_document takes
// a TreeModel or a MiningModel whose Segments hold TreeModels, MiningModels
// and RegressionModels, with the missing-value strategies of tree models
// (model/pmml_model_reader.h makes the model from it).
//
// The reader checks what one element says by itself: the document is XML,
// its root is PMML, its model is of a kind the reading takes, the operators
// are known, required attributes are present. What needs several elements
// together (declared fields, numbers, exactness of the rules) is checked
// by the makers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace vandrel {
class Env;
}  // namespace vandrel

namespace vandrel::model {

// Where an element starts in the file, for messages: "line 12, Node: ".
struct PmmlPlace {
  long line = 0;
  const char* element = "";
  std::string text() const;
};

struct PmmlField {
  std::string name;
  bool categorical = false;           // optype categorical or ordinal
  std::vector<std::string> values;    // its valid Values, in document order
  PmmlPlace place;
};

struct PmmlPredicate {
  enum class Kind { kTrue, kFalse, kSimple, kSimpleSet, kCompound };
  Kind kind = Kind::kTrue;
  std::string field;                  // kSimple, kSimpleSet
  std::string op;                     // operator (kSimple), booleanOperator (others)
  std::string value;                  // kSimple (absent for isMissing, isNotMissing)
  std::vector<std::string> values;    // kSimpleSet: the members of its Array
  std::vector<PmmlPredicate> parts;   // kCompound
  PmmlPlace place;
};

struct PmmlScore {
  std::string value;
  std::string record_count;           // as written; empty when absent
  std::string probability;            // as written; empty when absent
  PmmlPlace place;
};

struct PmmlNode {
  std::string id;
  bool has_id = false;
  std::string score;
  bool has_score = false;
  std::string default_child;          // defaultChild, or ""
  bool has_predicate = false;
  PmmlPredicate predicate;
  std::vector<PmmlScore> distribution;
  std::vector<PmmlNode> children;
  PmmlPlace place;
};

struct PmmlTree {
  std::vector<PmmlField> fields;
  std::string target;                 // the MiningSchema's target field, or ""
  bool regression = false;            // functionName="regression"
  bool null_on_missing = false;       // missingValueStrategy="nullPrediction"
  bool default_child_on_missing = false;  // missingValueStrategy="defaultChild" (documents only)
  bool has_root = false;
  PmmlNode root;
  PmmlPlace model_place;
};

// A RegressionTable of a RegressionModel: the class it scores, its
// intercept and its NumericPredictors (name, coefficient), as written.
struct PmmlRegressionTable {
  std::string category;
  std::string intercept;
  std::vector<std::pair<std::string, std::string>> predictors;
  PmmlPlace place;
};

struct PmmlSegment;

// One model of a document: a TreeModel (its fields and target are the
// document's), a MiningModel of Segments, or a RegressionModel.
struct PmmlModel {
  enum class Kind { kTree, kMining, kRegression };
  Kind kind = Kind::kTree;
  PmmlTree tree;                             // kTree
  std::string method;                        // kMining: multipleModelMethod
  std::vector<PmmlSegment> segments;         // kMining
  std::string normalization;                 // kRegression: normalizationMethod, or "none"
  std::vector<PmmlRegressionTable> tables;   // kRegression
  std::vector<std::string> output_fields;    // the names of its OutputFields
  bool regression = false;                   // functionName="regression"
  PmmlPlace place;
};

struct PmmlSegment {
  std::string id;
  std::string weight;                        // as written; empty when absent
  bool always = false;                       // its predicate is True
  PmmlModel model;
  PmmlPlace place;
};

struct PmmlDocument {
  std::vector<PmmlField> fields;
  std::string target;                        // the first MiningSchema's target field, or ""
  PmmlModel model;
};

// Nodes and predicates nest at most this deep; deeper documents are refused
// rather than walked.
inline constexpr int kMaxPmmlDepth = 1000;

// Reads the document in `text`. A failed status says where and why
// ("line 3, TreeModel: ..."): corrupt for what is not XML or not PMML as
// written (a required attribute or element missing, an unknown operator),
// unsupported for a well-formed document asking for what the reading
// cannot follow (another kind of model, a missing-value strategy, text
// that Shift-JIS cannot hold), too large for nesting beyond kMaxPmmlDepth.
Status parse_pmml(std::string_view text, PmmlTree* tree);

// Reads the file at `path` through the platform layer, piece by piece.
// Besides the above, not found or an I/O error from reading the file; the
// text does not name the file.
Status read_pmml_file(Env* env, const char* path, PmmlTree* tree);

// Reads a document of a TreeModel or a MiningModel, failing as above.
Status parse_pmml_document(std::string_view text, PmmlDocument* document);
Status read_pmml_document_file(Env* env, const char* path, PmmlDocument* document);

}  // namespace vandrel::model
