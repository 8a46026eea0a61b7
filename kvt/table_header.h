// The header of a table file read without loading the table: column count,
// row count, types, names and the layout that the bytes after the names
// announce. Loading a column-major file rewrites it, so the commands that
// only look at a file decide from this header how to load it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/env.h"

namespace vandrel::kvt {

enum class TableLayout { kRowMajor, kColumnMajor };

struct TableHeader {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<int32_t> types;
  std::vector<std::string> names;
  TableLayout layout = TableLayout::kRowMajor;
  int64_t data_offset = 0;  // where the data section begins
  int64_t row_width = 0;    // W: 8 for a real column, 4 for any other
  int64_t file_size = 0;
};

// A failed status saying what is wrong, in English, without the file's
// name: refused input when the path is a folder, not found when no file is
// there, an I/O error when it cannot be read, corrupt (or too large) when
// the table engine's header decoder refuses it.
Status read_table_header(Env* env, const char* path, TableHeader* header);

// "category", "integer", "real"; nullptr for any other type.
const char* type_word(int32_t type);

}  // namespace vandrel::kvt
