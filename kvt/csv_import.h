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

#include "common/status.h"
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
// Corrupt, saying what is wrong with it.
Status parse_column_heading(std::string_view field, CsvColumn* column);

// Why a text cannot be stored in a table file (a line feed, byte 0xFF or a
// NUL byte, or more than max_bytes), or an empty string when it can.
std::string text_problem(std::string_view text, size_t max_bytes);

// A new sheet with `columns` and room for `rows` rows, its category
// dictionaries ready. A table file keeps its positions in 32 bits: the
// header, the names and the data section must stay below 2 GB (the category
// section is checked by the engine's save). Too large, with a text that
// begins with `input` (the file's name and ": "), when it cannot be had.
// The sheet runs with `engine`.
Status make_import_sheet(const EngineOptions& engine, const std::vector<CsvColumn>& columns, int64_t rows,
                         const std::string& input, std::unique_ptr<DataSheet>* sheet);

// Saves `sheet` as the table file `out_path` with the engine's save: the
// engine's failure (an I/O error); the output file is then left as it was
// (absent when it was absent).
Status save_table(DataSheet* sheet, const char* out_path);

// Makes the table file `out_path` from the CSV file `csv_path`. A failed
// status names the file: "data.csv: line 4, field 2 (x:real): ..." (corrupt
// input), why it cannot be read (not found, I/O), a pipe (refused), or the
// engine's reason for a failed save; the output file is then left as it was
// before (absent when it was absent). The table engine runs with `engine`.
Status import_csv(const EngineOptions& engine, const char* csv_path, const char* out_path);

}  // namespace vandrel::kvt
