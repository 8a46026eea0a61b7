// Sheets built in memory for the table engine's tests: an empty one of
// given columns and rows, or one filled the way the tool fills its working
// sheet (numeric cells with add_row, category cells by text with
// set_category).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"

namespace vandrel::testing {

// `rows` rows of the given types, columns named c0, c1, ... (or `names`),
// with category dictionaries prepared when asked.
// `env`, when given, is the sheet's Env (with the process's scratch root).
inline std::unique_ptr<DataSheet> empty_sheet(int memory, const std::vector<int32_t>& types, int rows,
                                              bool dictionaries, std::vector<std::string> names = {},
                                              Env* env = nullptr) {
  EngineOptions engine = EngineOptions::FromProcess();
  if (env != nullptr) engine.env = env;
  auto sheet = std::make_unique<DataSheet>(memory, engine);
  for (size_t i = names.size(); i < types.size(); ++i) names.push_back("c" + std::to_string(i));
  std::vector<const char*> name_ptrs;
  for (const auto& n : names) name_ptrs.push_back(n.c_str());
  EXPECT_TRUE(sheet->create_columns(static_cast<int>(types.size()), name_ptrs.data(), types.data(), rows));
  if (dictionaries) sheet->init_categories();
  return sheet;
}

// Fills the `rows` rows of a sheet made with create_columns and
// init_categories the way the tool fills its working sheet: each row's
// numeric cells with add_row, then its category cells by text with
// set_category. `numeric(r, c, cell)` writes the bytes of numeric cell
// (r, c) at `cell`; `text(r, c)` gives the text of category cell (r, c).
// False as soon as the sheet refuses a row or a text.
template <class Numeric, class Text>
bool fill_sheet(DataSheet& sheet, const std::vector<int32_t>& types, size_t rows, Numeric numeric, Text text) {
  std::string row(static_cast<size_t>(sheet.nRowWidth), '\0');
  for (size_t r = 0; r < rows; ++r) {
    std::fill(row.begin(), row.end(), '\0');
    for (size_t c = 0; c < types.size(); ++c) {
      if (types[c] != kCategoryColumn) numeric(r, c, row.data() + sheet.pColumnOffsets[c]);
    }
    if (sheet.add_row(row.data()) == 0) return false;
    for (size_t c = 0; c < types.size(); ++c) {
      if (types[c] != kCategoryColumn) continue;
      const std::string cell = text(r, c);
      if (sheet.set_category(static_cast<int>(r), static_cast<int>(c), cell.c_str()) < 0) return false;
    }
  }
  return true;
}

// cells[r][c] is the text of a category cell or the decimal value of a
// numeric one.
inline std::unique_ptr<DataSheet> filled_sheet(int memory, const std::vector<int32_t>& types,
                                               const std::vector<std::string>& names,
                                               const std::vector<std::vector<std::string>>& cells,
                                               Env* env = nullptr) {
  auto sheet = empty_sheet(memory, types, static_cast<int>(cells.size()), true, names, env);
  fill_sheet(
      *sheet, types, cells.size(),
      [&](size_t r, size_t c, char* cell) {
        if (types[c] == kRealColumn) encode_double(cell, std::stod(cells[r][c]));
        if (types[c] == kIntegerColumn) encode_int32(cell, std::stoi(cells[r][c]));
      },
      [&](size_t r, size_t c) { return cells[r][c]; });
  return sheet;
}

}  // namespace vandrel::testing
