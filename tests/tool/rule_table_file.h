// Small rule tables written as table files through the engine, for the
// tests of the vandrel command.
#pragma once

#include <string>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

// Saves the table as a table file. False when the engine refuses.
bool write_table_file(const std::string& path, const RuleTable& table);

// The rule table of the worked example: three rules on Petal.Length and
// Color, predicting Species (category) and Prob.Setosa (real); with
// `with_votes`, a third output column Votes (integer).
bool write_example_rules(const std::string& path, bool with_votes = false);

// The statement of the example for target IrisIn and result IrisOut with
// the default fills, in the MS form and in the FROM-only form.
extern const char kExampleStatementMs[];
extern const char kExampleStatementFromOnly[];

}  // namespace vandrel::testing
