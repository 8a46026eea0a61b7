// Random decision trees written as PMML, with data rows that sit on, just
// beside and away from their thresholds (and some missing values), and a
// walk of each tree of its own (first true child, document order) that says
// what the tree predicts for a row, independently of kvt import-pmml.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

struct PmmlScenario {
  std::string pmml;                       // the document
  std::vector<std::string> output_names;  // as the statement writes them
  DataTable data;
  // Per data row: the class and its probabilities, or the fills when the
  // walk ends without a prediction.
  std::vector<std::vector<Value>> expected;
  std::vector<std::string> paths;         // per data row: the walk, for messages
};

PmmlScenario make_pmml_scenario(uint32_t seed, int data_rows, const Fills& fills);

}  // namespace vandrel::testing
