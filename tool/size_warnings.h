// Documented limits of the databases that a statement can exceed, and the
// warnings that say so. The statement is written all the same: a server
// set up with larger limits runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator/dialect.h"
#include "generator/statement_figures.h"

namespace vandrel {

// The warnings (Shift-JIS lines) for every limit of the database (its
// record's size_limits) that the statement exceeds, in the record's order;
// none for a statement within them. `file_bytes` is the size of the whole
// SQL file (guard included). A flat-form run is advised to write the tree
// form where that helps; a tree-form run (`tree_form`) is not.
std::vector<std::string> size_warnings(const StatementFigures& figures, const sql::Dialect& dialect,
                                       uint64_t file_bytes, bool tree_form);

}  // namespace vandrel
