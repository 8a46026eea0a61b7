// The cases that a Python script of tests/model writes (models and the rows
// they were scored on, with the training library's own results), made once
// per test program run in a private folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/model/model_eval.h"

namespace vandrel::testing {

struct PythonCases {
  std::string folder;
  bool skipped = false;   // the script exited 77: its libraries are missing
  std::string failure;    // not empty when the script failed
};

// Runs tests/model/<script> once; later calls give the same folder.
const PythonCases& python_cases(const std::string& script);

struct ScoredRow {
  Row row;
  std::vector<double> leaves;    // before "|"
  std::vector<double> expected;  // after "|"
};

// The rows of case `name`: NAME.rows beside NAME.expected.
std::vector<ScoredRow> scored_rows(const PythonCases& cases, const std::string& name);

// What the training library's predict gives per row.
enum class Predicted { kValue, kProbabilityOfOne, kProbabilities, kClass };

struct ScoringCase {
  const char* script;
  const char* file;  // the case's name and the model file's extension
  const char* extension;
  Predicted predicted;
};
inline void PrintTo(const ScoringCase& c, std::ostream* os) { *os << c.file; }

inline constexpr ScoringCase kXgboostCases[] = {
    {"xgboost_cases.py", "regression", ".json", Predicted::kValue},
    {"xgboost_cases.py", "binary", ".json", Predicted::kProbabilityOfOne},
    {"xgboost_cases.py", "logitraw", ".json", Predicted::kValue},
    {"xgboost_cases.py", "reg_logistic", ".json", Predicted::kValue},
    {"xgboost_cases.py", "softprob", ".json", Predicted::kProbabilities},
    {"xgboost_cases.py", "softmax", ".json", Predicted::kClass},
    {"xgboost_cases.py", "dart", ".json", Predicted::kProbabilityOfOne},
    {"xgboost_cases.py", "forest", ".json", Predicted::kValue},
};
inline constexpr ScoringCase kPmmlCases[] = {
    {"sklearn_cases.py", "random_forest_classifier", ".pmml", Predicted::kProbabilities},
    {"sklearn_cases.py", "random_forest_regressor", ".pmml", Predicted::kValue},
    {"sklearn_cases.py", "extra_trees_regressor", ".pmml", Predicted::kValue},
    {"sklearn_cases.py", "boosted_binary", ".pmml", Predicted::kProbabilities},
    {"sklearn_cases.py", "boosted_multiclass", ".pmml", Predicted::kProbabilities},
};

// Rows whose outputs (`got`, per row the statement's columns as doubles,
// NULL as NaN) differ from the library's: probabilities and values beyond
// 1e-5, classes unless the library's top two are within 1e-5. `first`
// tells the first such row.
int differing_rows(Predicted predicted, const std::vector<ScoredRow>& rows,
                   const std::vector<std::vector<double>>& got, std::string* first);

}  // namespace vandrel::testing
