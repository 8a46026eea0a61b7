// Reading a PMML document that holds one decision tree (TreeModel): the
// fields of its DataDictionary, the target of its MiningSchema and its tree
// of Nodes with their predicates and score distributions. The XML is read
// by expat as a stream; only the elements that describe the tree are kept,
// everything else (headers, extensions, transformations) is passed over.
//
// The reader checks what one element says by itself: the document is XML,
// its root is PMML, its model is a TreeModel with strategies that rules can
// follow, the operators are known, required attributes are present. What
// needs several elements together (declared fields, numbers, exactness of
// the rules) is checked when the rules are made (kvt/pmml_rules.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  bool has_root = false;
  PmmlNode root;
  PmmlPlace model_place;
};

// Nodes and predicates nest at most this deep; deeper documents are refused
// rather than walked.
inline constexpr int kMaxPmmlDepth = 1000;

// Reads the document in `text`. False with *error ("line 3, TreeModel: ...").
bool parse_pmml(std::string_view text, PmmlTree* tree, std::string* error);

// Reads the file at `path` through the platform layer, piece by piece.
// False with *error, which does not name the file.
bool read_pmml_file(const char* path, PmmlTree* tree, std::string* error);

}  // namespace vandrel::model
