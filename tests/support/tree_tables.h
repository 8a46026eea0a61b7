// Seeded rule tables that come from a decision tree: numeric threshold
// splits and category value-set splits, each leaf one rule holding its
// path's conditions (ranges merged per variable, open sides infinite), some
// leaves left out so that rows fall into gaps; with a data table of values
// on, beside and between the thresholds, beyond the open sides, NULLs,
// unknown and empty category values. Also a counter of CASE nesting.
#pragma once

#include <cstdint>
#include <string_view>

#include "tests/support/rule_tables.h"

namespace vandrel::testing {

struct TreeTableOptions {
  uint32_t seed = 1;
  int leaves = 40;
  int data_rows = 300;
  int outputs = 5;
  int numeric_variables = 4;
  int category_variables = 2;
  double category_splits = 0.3;  // share of category splits
  double left_out = 0.08;        // share of leaves left out (gaps)
  bool awkward_names = true;     // names that need delimiting, Shift-JIS
};

Scenario make_tree_scenario(const TreeTableOptions& options);

// The rules of a tree that peels one leaf at a time: split i tests
// "x1 <= i + 1" (i even) or "x2 <= i + 1.25" (i odd), its "then" side a
// leaf and its "else" side the next split. One output column y (r1, r2, ...).
// With `shared_group`, every rule also has the group c in ('a', 'B', 'b '),
// as below a category split.
RuleTable chain_tree_rules(int leaves, bool shared_group = false);
// The rules of a balanced tree: each split halves its leaves by a
// threshold on x1 or x2 (alternating with the depth). Output y as above.
RuleTable balanced_tree_rules(int leaves);

// The deepest nesting of CASE expressions in a statement (words CASE and
// END outside literals and delimited names).
int case_nesting(std::string_view sql);

}  // namespace vandrel::testing
