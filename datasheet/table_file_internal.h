// Pieces shared by the table file reader and writer (TableFile.cpp,
// CategorySection.cpp, ColumnMajor.cpp). Not for use outside datasheet/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/format_text.h"
#include "common/status.h"

class DataSheet;
class VMEM;

namespace table_file {

using vandrel::Status;

// Receives the bytes of a table file in order; false when they could not
// be written.
using ByteSink = std::function<bool(const char* bytes, int64_t n)>;

// The name lines and the category section, in file layout.
bool write_names_to(DataSheet& sheet, const ByteSink& sink);
bool write_section_to(DataSheet& sheet, const ByteSink& sink);

// The category cells of one block of rows whose index lies outside the
// column's dictionary: the first one per column. A block may be scanned in
// pieces as it arrives (slices of rows, or a column's cells a run of rows
// at a time, in row order); the fault reported is the one a scan of the
// whole block column by column finds first, whatever the pieces were.
class BadCategoryCells {
 public:
  explicit BadCategoryCells(const DataSheet& sheet);
  // The same over a layout of `columns` columns given by their types,
  // offsets in a row of `row_width` bytes and category counts.
  BadCategoryCells(int columns, const int32_t* types, const int32_t* offsets, int64_t row_width,
                   const int32_t* counts);
  // `count` cells of sheet column k, `stride` bytes apart, the first one
  // being the cell of table row `first_row`.
  void scan_column(int k, const char* cell, int64_t stride, int64_t first_row, int64_t count);
  // `count` whole rows of the sheet's row layout from table row `first_row`.
  void scan_rows(const char* rows, int64_t first_row, int64_t count);
  // kCorrupt, naming the first bad cell, when one was found;
  // `file_column_of` gives the file column of each sheet column.
  Status report(const int* file_column_of, const char* path) const;

 private:
  int columns_;
  const int32_t* types_;
  const int32_t* offsets_;
  int64_t row_width_;
  const int32_t* counts_;     // nullptr: no dictionaries, nothing checked
  std::vector<int64_t> row_;  // per sheet column: first bad row, or -1
  std::vector<int32_t> index_;
};

// Reads the C column blocks of a column-major data section that starts at
// `data_at` straight into the sheet's row block, which holds the whole
// table, a run of rows at a time; category cells are scanned into `bad` on
// the way. Draws the names of the .trs column-group files that the
// conversion through files would use, so that the scratch counter moves
// the same. kIoError when a column cannot be read; kNoMemory when there is
// no memory for the run buffer (or no whole-table row block): nothing was
// done, and the conversion through files is left to do it.
Status read_columns_into_row_block(DataSheet& sheet, VMEM* source, int64_t data_at,
                                   const int32_t* types, BadCategoryCells* bad);

// The column-major conversion (DataSheet::convert_column_major): the
// row-major group file, open at its first record, in *result; kIoError when
// it cannot be made.
Status convert_column_major(DataSheet& sheet, VMEM* source, int columns, int rows,
                            const int32_t* types, VMEM** result);

// The category section at `offset` of the table file open in `file`,
// from a memory image of the file's tail or, when none can be made,
// through `file` a window at a time (DataSheet::read_category_section).
Status read_category_section(DataSheet& sheet, VMEM* file, const char* path, int64_t offset,
                             const int32_t* selection, const int32_t* file_types, int file_columns);
Status read_category_section_via_vmem(DataSheet& sheet, VMEM* file, const int32_t* selection,
                                      const int32_t* file_types, int file_columns);
// The same section, at the position of `file`, checked the same way but
// read through a window and keeping only each column's category count
// (counts: one entry per file column, left alone for a number column);
// `rows` is the table's row count.
Status count_categories(VMEM* file, const char* path, int32_t rows, const int32_t* file_types, int file_columns,
                        int32_t* counts);

// Whole transfers of n bytes, in pieces a VMEM call can take.
bool read_exact(VMEM* file, char* bytes, int64_t n);
bool write_exact(VMEM* file, const char* bytes, int64_t n);
// The size of the open file, its position left where it was; -1 when it
// cannot be had.
int64_t file_size(VMEM* file);

// printf-style text for sLoadError.
using vandrel::format_text;

// A number field: leading white space, an optional sign, then digits; the
// first other character ends it. False when there is no digit or the value
// does not fit in 32 bits.
inline bool parse_int32(const char* text, int32_t* value) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace table_file
