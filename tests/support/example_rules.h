// The worked example: a rule table of three rules on Petal.Length and
// Color predicting Species (category) and Prob.Setosa (real), and the
// statement it makes for target IrisIn and result IrisOut with the default
// fills.
#pragma once

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

// Seven columns, six rows.
RuleTable example_rule_table();

// The statement in the MS form and in the FROM-only form of every other
// style.
extern const char kExampleStatementMs[];
extern const char kExampleStatementFromOnly[];

}  // namespace vandrel::testing
