// The shipped iris sample: its rule table as the CSV beside the table file
// says it, and the data table it scores.
#pragma once

#include <string>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

struct IrisSample {
  std::string kvt_path;  // examples/iris_rules.kvt
  RuleTable rules;       // from examples/iris_rules.csv
  DataTable data;        // examples/iris.csv, names as the statement writes them
};

bool load_iris_sample(const std::string& source_dir, IrisSample* sample, std::string* error);

}  // namespace vandrel::testing
