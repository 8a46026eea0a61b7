// StatementFigures: the sizes of a statement that a database limits,
// gathered as the statement is written.
#pragma once

#include <cstdint>

struct StatementFigures {
  uint64_t bytes = 0;  // length of the statement
  // Identifiers and constants in the largest CASE expression (names,
  // category values, bounds, THEN and ELSE values).
  uint64_t case_terms = 0;
  // Arguments of the largest CASE expression: each WHEN and THEN, and ELSE.
  uint64_t case_arguments = 0;
  // Bytes of the longest text written as a string literal (its value, before
  // its apostrophes are doubled).
  uint64_t longest_literal = 0;
};
