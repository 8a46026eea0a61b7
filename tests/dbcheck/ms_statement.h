// The MS form of the statement for a rule table, written here straight
// from the rules, so that the vandrel program's MS output can be compared
// byte for byte where no such server runs.
#pragma once

#include <string>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

struct MsFills {
  std::string text, real, integer;  // as given on the command line
};

std::string expected_ms_statement(const RuleTable& rules, const std::string& target,
                                  const std::string& result, const MsFills& fills);

}  // namespace vandrel::testing
