// The cases that a Python script of tests/model writes (models and the rows
// they were scored on, with the training library's own results), made once
// per test program run in a private folder.
#pragma once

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

}  // namespace vandrel::testing
