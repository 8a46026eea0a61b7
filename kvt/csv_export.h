// kvt dump: a loaded sheet as CSV. The first line names the columns as
// name:type; then one line per row, ended by LF. Reals are written in their
// shortest exact form, category cells as their texts' bytes.
#pragma once

#include <string>

#include "common/console.h"
#include "common/status.h"

class DataSheet;

namespace vandrel::kvt {

// The header line, with its line feed.
std::string csv_heading(DataSheet* sheet);
// Appends row `row` as one CSV line, with its line feed. Corrupt when a
// category cell holds an index outside its dictionary.
Status append_csv_row(DataSheet* sheet, int row, std::string* out);
// Writes the whole sheet: corrupt when a cell is damaged (the rows before
// it still written), an I/O error when `out` reports a write error.
Status write_csv(DataSheet* sheet, ConsoleWriter& out);

}  // namespace vandrel::kvt
