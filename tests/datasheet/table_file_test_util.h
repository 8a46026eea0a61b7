// Helpers for the table file tests: file bytes built field by field, sheets
// built in memory, and a text snapshot of a sheet's whole content.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "tests/support/sheets.h"

namespace table_file_test {

inline std::string le32(int32_t v) {
  char b[4];
  vandrel::encode_int32(b, v);
  return std::string(b, 4);
}

inline std::string le64(double v) {
  char b[8];
  vandrel::encode_double(b, v);
  return std::string(b, 8);
}

// A table file: header, types, name lines, optional marker, the cells
// (one string of cell bytes per column and row) in the chosen layout, and
// the category section text.
struct FileSpec {
  std::vector<int32_t> types;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;  // rows[r][c]: the cell's bytes
  std::string section;
  bool row_major = true;
  std::string marker = "kvr2005rowformat";
};

inline std::string file_bytes(const FileSpec& spec) {
  std::string out = le32(static_cast<int32_t>(spec.types.size())) + le32(static_cast<int32_t>(spec.rows.size()));
  for (int32_t t : spec.types) out += le32(t);
  for (const auto& n : spec.names) out += n + "\n";
  if (spec.row_major) {
    out += spec.marker;
    for (const auto& row : spec.rows)
      for (const auto& cell : row) out += cell;
  } else {
    for (size_t c = 0; c < spec.types.size(); ++c)
      for (const auto& row : spec.rows) out += row[c];
  }
  return out + spec.section;
}

// The worked example of the format: columns a (category) and x (real), rows
// (p, 1.5) and (q, 2.0).
inline FileSpec worked_example(bool row_major) {
  FileSpec spec;
  spec.types = {kCategoryColumn, kRealColumn};
  spec.names = {"a", "x"};
  spec.rows = {{le32(0), le64(1.5)}, {le32(1), le64(2.0)}};
  spec.section = "2\n0,p\n1,q\n";
  spec.row_major = row_major;
  return spec;
}

// A sheet built the way the tool builds one (tests/support/sheets.h).
inline std::unique_ptr<DataSheet> build_sheet(int memory, const std::vector<int32_t>& types,
                                              const std::vector<std::string>& names,
                                              const std::vector<std::vector<std::string>>& cells,
                                              vandrel::Env* env = nullptr) {
  return vandrel::testing::filled_sheet(memory, types, names, cells, env);
}

// Everything a reader of the sheet can see, as text.
inline std::string describe(DataSheet& sheet) {
  std::string out = "columns " + std::to_string(sheet.nColumns) + " rows " + std::to_string(sheet.nRows) +
                    " width " + std::to_string(sheet.nRowWidth) + "\n";
  char buffer[2048];
  for (int c = 0; c < sheet.nColumns; ++c) {
    out += "column " + std::to_string(c) + " type " + std::to_string(sheet.pColumnTypes[c]) + " offset " +
           std::to_string(sheet.pColumnOffsets[c]) + " name [" + sheet.ppColumnNames[c] + "]\n";
    if (sheet.pColumnTypes[c] == kCategoryColumn) {
      const int n = sheet.pCategoryCounts != nullptr ? sheet.pCategoryCounts[c] : 0;
      out += "  categories " + std::to_string(n) + ":";
      for (int i = 0; i < n; ++i) out += " [" + std::string(sheet.get_category_text(c, i, buffer)) + "]";
      out += "\n";
    }
  }
  for (int r = 0; r < sheet.nRows; ++r) {
    out += "row";
    for (int c = 0; c < sheet.nColumns; ++c) {
      if (sheet.pColumnTypes[c] == kRealColumn) {
        double v;
        sheet.get_real(r, c, &v);
        std::snprintf(buffer, sizeof buffer, " %.17g", v);
        out += buffer;
      } else {
        int v;
        sheet.get_int(r, c, &v);
        out += " " + std::to_string(v);
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace table_file_test
