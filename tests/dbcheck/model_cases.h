// Models trained in Python by tests/model's scripts (XGBoost, and
// scikit-learn's ensembles written as PMML), scored on a database by the
// vandrel program's statement: every row compared with the library's own
// predict on the same rows, and each XGBoost tree's leaf, from a statement
// that gives the leaves' numbers, with the library's pred_leaf.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/dbcheck/databases.h"
#include "tests/support/rule_tables.h"

namespace vandrel::testing {

// Scores `data` (loaded as the target table) on `db` with the vandrel
// program's statement for the model file, keeping the data's first column;
// false, with the failure printed, when it cannot.
using ModelScorer = std::function<bool(Database* db, const std::string& label, const std::string& model_path,
                                       const DataTable& data, std::vector<std::vector<Cell>>* rows)>;

struct ModelTally {
  int models = 0;
  long rows = 0;
  long leaves = 0;  // tree leaves compared with pred_leaf
  std::string skipped;  // why some cases were not run, or ""
};

// Every case of the scripts on `db`; `target` and `result` name the tables
// that the leaf statements read and make.
bool check_model_cases(Database* db, const ModelScorer& score, const std::string& target,
                       const std::string& result, ModelTally* tally);

}  // namespace vandrel::testing
