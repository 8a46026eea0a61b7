// kvt import: a CSV file whose first line names the columns as name:type
// (type category, integer or real) becomes a row-major table file written
// by the engine's save. The whole input is checked before anything is
// written, so bad input leaves no file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine_options.h"

class DataSheet;

namespace vandrel::kvt {

struct CsvColumn {
  std::string name;
  int32_t type = 0;
};

// Longest texts that a table file gives back whole.
inline constexpr size_t kMaxNameBytes = 1022;
inline constexpr size_t kMaxCategoryBytes = 1023;

// One field of the header line, "name:type", split at its last colon.
// False with *error (what is wrong with it).
bool parse_column_heading(std::string_view field, CsvColumn* column, std::string* error);

// Why a text cannot be stored in a table file (a line feed, byte 0xFF or a
// NUL byte, or more than max_bytes), or an empty string when it can.
std::string text_problem(std::string_view text, size_t max_bytes);

// A new sheet with `columns` and room for `rows` rows, its category
// dictionaries ready. A table file keeps its positions in 32 bits: the
// header, the names and the data section must stay below 2 GB (the category
// section is checked by the engine's save). Null with *error, which begins
// with `input` (the file's name and ": "). The sheet runs with `engine`.
std::unique_ptr<DataSheet> make_import_sheet(const EngineOptions& engine, const std::vector<CsvColumn>& columns,
                                             int64_t rows, const std::string& input, std::string* error);

// Saves `sheet` as the table file `out_path` with the engine's save. False
// with *error; the output file is then left as it was (absent when it was
// absent).
bool save_table(DataSheet* sheet, const char* out_path, std::string* error);

// Makes the table file `out_path` from the CSV file `csv_path`. False with
// *error, which names the file: "data.csv: line 4, field 2 (x:real): ..."
// or the engine's reason for a failed save; the
// output file is then left as it was before (absent when it was absent).
// The table engine runs with `engine`.
bool import_csv(const EngineOptions& engine, const char* csv_path, const char* out_path, std::string* error);

}  // namespace vandrel::kvt
