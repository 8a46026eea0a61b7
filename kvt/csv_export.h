// kvt dump: a loaded sheet as CSV. The first line names the columns as
// name:type; then one line per row, ended by LF. Reals are written in their
// shortest exact form, category cells as their texts' bytes.
#pragma once

#include <string>

#include "common/console.h"

class DataSheet;

namespace vandrel::kvt {

// The header line, with its line feed.
std::string csv_heading(DataSheet* sheet);
// Appends row `row` as one CSV line, with its line feed. False, with
// *error, when a category cell holds an index outside its dictionary.
bool append_csv_row(DataSheet* sheet, int row, std::string* out, std::string* error);
// Writes the whole sheet; false with *error when a cell is damaged or
// `out` reports a write error.
bool write_csv(DataSheet* sheet, ConsoleWriter& out, std::string* error);

}  // namespace vandrel::kvt
