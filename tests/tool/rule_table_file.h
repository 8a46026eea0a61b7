// Small rule tables written as table files through the engine, for the
// tests of the vandrel command.
#pragma once

#include <string>

#include "tests/support/example_rules.h"
#include "tests/support/rule_tables.h"

namespace vandrel::testing {

// Saves the table as a table file. False when the engine refuses.
bool write_table_file(const std::string& path, const RuleTable& table);

// The rule table of the worked example (example_rules.h); with
// `with_votes`, a third output column Votes (integer).
bool write_example_rules(const std::string& path, bool with_votes = false);

}  // namespace vandrel::testing
