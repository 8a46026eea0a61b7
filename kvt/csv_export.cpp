/*
 * Turns a loaded sheet into CSV text, gathered in one string and handed to the console writer in
 * chunks. write_csv starts the string with the heading line, lets append_csv_row extend it row by
 * row and empties it whenever it has grown large, so the whole text is never held at once.
 */
#include "kvt/csv_export.h"

#include <memory>

#include "datasheet/DataSheet.h"
#include "kvt/csv_reader.h"
#include "kvt/number_text.h"
#include "kvt/table_header.h"

namespace vandrel::kvt {

std::string csv_heading(DataSheet* sheet) {
  std::string line;
  for (int c = 0; c < sheet->nColumns; ++c) {
    if (c > 0) line.push_back(',');
    std::string heading = std::string(sheet->ppColumnNames[c]) + ":" + type_word(sheet->pColumnTypes[c]);
    append_csv_field(&line, heading, false);
  }
  line.push_back('\n');
  return line;
}

Status append_csv_row(DataSheet* sheet, int row, std::string* out) {
  // get_category_text may answer in this buffer (a text spilled to the
  // scratch file) and needs 1,024 bytes.
  char buffer[1024];
  // With one column no comma marks the field, so an empty text would leave a bare line;
  // append_csv_field is told of this case.
  const bool only = sheet->nColumns == 1;
  for (int c = 0; c < sheet->nColumns; ++c) {
    if (c > 0) out->push_back(',');
    switch (sheet->pColumnTypes[c]) {
      case kIntegerColumn: {
        int value = 0;
        sheet->get_int(row, c, &value);
        out->append(std::to_string(value));
        break;
      }
      case kRealColumn: {
        double value = 0;
        sheet->get_real(row, c, &value);
        out->append(format_real(value));
        break;
      }
      default: {
        int index = 0;
        sheet->get_int(row, c, &index);
        // Checked before the lookup, as the index is table data: with 3 categories, 0 to 2 pass,
        // while -1 and 3 are refused.
        if (index < 0 || index >= sheet->pCategoryCounts[c]) {
          return Status::Corrupt("row " + std::to_string(row) + ", column " + sheet->ppColumnNames[c] +
                                 ": category index " + std::to_string(index) + " is outside the column's " +
                                 std::to_string(sheet->pCategoryCounts[c]) + " categories");
        }
        append_csv_field(out, sheet->get_category_text(c, index, buffer), only);
        break;
      }
    }
  }
  out->push_back('\n');
  return Status();
}

Status write_csv(DataSheet* sheet, ConsoleWriter& out) {
  const Status unwritten = Status::IoError("cannot write the standard output");
  // Clears the text even when the write failed; the false result then ends the export.
  auto flush = [&](std::string* text) {
    out.write(*text);
    text->clear();
    return !out.failed();
  };
  std::string text = csv_heading(sheet);
  constexpr size_t kFlushAt = 1 << 16;
  for (int row = 0; row < sheet->nRows; ++row) {
    if (Status appended = append_csv_row(sheet, row, &text); !appended.ok()) {
      // The rows before the damaged one still go out.
      return flush(&text) ? appended : unwritten;
    }
    // Tested between rows, so a chunk can pass 65,536 bytes by part of a row.
    if (text.size() >= kFlushAt && !flush(&text)) return unwritten;
  }
  if (!flush(&text) || !out.flush()) return unwritten;
  return Status();
}

}  // namespace vandrel::kvt
