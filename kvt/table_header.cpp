#include "kvt/table_header.h"

#include <cstring>
#include <memory>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "platform/env.h"
#include "scratch/VMEM.h"

namespace vandrel::kvt {

namespace {

constexpr char kMarker[] = "kvr2005rowformat";
// An older writer's marker; one byte of any value follows it.
constexpr char kMarkerVariant[] = "kvr2005rowformar";

// Closes the handle when the reading ends, whichever way.
struct OpenFile {
  explicit OpenFile(const char* path) : file(path) {}
  ~OpenFile() {
    if (file.bOpen) file.close();
  }
  VMEM file;
};

}  // namespace

const char* type_word(int32_t type) {
  switch (type) {
    case kCategoryColumn: return "category";
    case kIntegerColumn: return "integer";
    case kRealColumn: return "real";
    default: return nullptr;
  }
}

bool read_table_header(const char* path, TableHeader* header, std::string* error) {
  *header = TableHeader();
  if (!Env::Default()->GetFileSize(path, &header->file_size)) {
    *error = "cannot read the file (missing or not accessible)";
    return false;
  }
  OpenFile handle(path);
  VMEM& file = handle.file;
  if (!file.open("r+b")) {
    *error = "cannot open the file";
    return false;
  }
  // A read at the end of the file succeeds with the end-of-data byte, so
  // every length is checked against the file's size before it is trusted.
  if (header->file_size < 8) {
    *error = "not a table file: shorter than its 8-byte header";
    return false;
  }
  char field[4];
  file.read(field, 4);
  header->columns = decode_int32(field);
  file.read(field, 4);
  header->rows = decode_int32(field);
  if (header->columns <= 0) {
    *error = "not a table file: column count " + std::to_string(header->columns);
    return false;
  }
  if (header->rows < 0) {
    *error = "not a table file: row count " + std::to_string(header->rows);
    return false;
  }
  if (8 + 4 * static_cast<int64_t>(header->columns) > header->file_size) {
    *error = "not a table file: " + std::to_string(header->columns) +
             " column types do not fit in its " + std::to_string(header->file_size) + " bytes";
    return false;
  }
  header->types.resize(header->columns);
  for (int32_t i = 0; i < header->columns; ++i) {
    file.read(field, 4);
    header->types[i] = decode_int32(field);
    if (type_word(header->types[i]) == nullptr) {
      *error = "not a table file: column " + std::to_string(i) + " has type " +
               std::to_string(header->types[i]) + " (1, 2 or 3 expected)";
      return false;
    }
    header->row_width += cell_width(header->types[i]);
  }
  // Room for a name of 1,023 bytes and its line feed, as the engine reads.
  auto line = std::make_unique<char[]>(1025);
  for (int32_t i = 0; i < header->columns; ++i) {
    int64_t start = file.tell();
    file.read_line(line.get(), 1024);
    int64_t length = static_cast<int64_t>(std::strlen(line.get()));
    // A line that ends in its line feed consumed one byte more than it holds.
    if (file.tell() - start != length + 1) {
      *error = length == 1024 ? "not a table file: the name of column " + std::to_string(i) +
                                    " is longer than 1,023 bytes"
                              : "not a table file: the file ends inside the name lines";
      return false;
    }
    header->names.emplace_back(line.get());
  }
  int64_t after_names = file.tell();
  char marker[17] = {};
  file.read_line(marker, 16);
  header->data_offset = after_names + 16;
  if (std::strcmp(marker, kMarker) == 0) {
    header->layout = TableLayout::kRowMajor;
  } else if (std::strcmp(marker, kMarkerVariant) == 0) {
    header->layout = TableLayout::kRowMajor;
    header->data_offset += 1;
  } else {
    header->layout = TableLayout::kColumnMajor;
    header->data_offset = after_names;
  }
  int64_t data_end = header->data_offset + header->row_width * header->rows;
  if (data_end > header->file_size) {
    *error = "not a table file: " + std::to_string(header->rows) + " rows of " +
             std::to_string(header->row_width) + " bytes do not fit in its " +
             std::to_string(header->file_size) + " bytes";
    return false;
  }
  return true;
}

}  // namespace vandrel::kvt
