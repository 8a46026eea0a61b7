// Column-major conversion: the cells of a table file stored column by
// column become row-major records in a .trs column-group file. The block is
// split into one group file per column, then neighbouring files are joined
// pass after pass until one file holds whole rows.
//
// Group file: a 4-byte little-endian group width g, then one record of g
// bytes per row. Each group file is removed as soon as it has been joined,
// and the last one once the load has read it, so a conversion leaves no
// file behind. Buffers are bounded and do not depend on the row count.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "platform/env.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

namespace {

constexpr char kGroupExtension[] = ".trs";
// Bytes moved per read and write in the split, and per batch of records in
// a join (at least one row width).
constexpr int64_t kPieceBytes = vandrel::working_buffer(1 << 20);
constexpr int64_t kJoinBytes = vandrel::working_buffer(1 << 20);
constexpr int kNameBytes = 1024;
// Row block bytes filled at once when the columns go straight into it.
constexpr int64_t kRunBytes = vandrel::working_buffer(1024 << 10);

using Buffer = std::unique_ptr<char, vandrel::FreeBuffer>;

char* alloc_or_die(vandrel::Env* env, int64_t bytes) {
  char* p = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(bytes)));
  if (p == nullptr) fatal_error(env, msg::kMsgConvertMemoryAlloc);
  return p;
}

void remove_group_file(vandrel::Env* env, const std::string& path) {
  if (path.empty()) return;
  env->RemoveFile(path.c_str());
  unregister_scratch_file(path.c_str());
}

// A new group file, open for writing, registered so that a fatal end of
// the process removes it.
VMEM* new_group_file(const vandrel::EngineOptions& options) {
  VMEM* file = new_scratch_file(options, kGroupExtension);
  register_scratch_file(file->pDataPath, file->nDataFd);
  return file;
}

bool read_group_width(VMEM* file, int32_t* width) {
  char header[4];
  if (!file->read(header, 4)) return false;
  *width = vandrel::decode_int32(header);
  return *width > 0;
}

bool write_group_width(VMEM* file, int64_t width) {
  char header[4];
  vandrel::encode_int32(header, static_cast<int32_t>(width));
  return file->write(header, 4);
}

}  // namespace

namespace table_file {

Status read_columns_into_row_block(DataSheet& sheet, VMEM* source, int64_t data_at,
                                   const int32_t* types, BadCategoryCells* bad) {
  const int columns = sheet.nColumns;
  const int64_t rows = sheet.nRows;
  const int64_t width = sheet.nRowWidth;
  const char* path = source != nullptr && source->pDataPath != nullptr ? source->pDataPath : "";
  if (source == nullptr || sheet.pRowBlock == nullptr || !sheet.bWholeTable || columns < 1) {
    return Status::NoMemory("");
  }

  // A run of rows small enough that its part of the row block stays in the
  // cache while every column's cells are put into it.
  const int64_t run = std::max<int64_t>(1, kRunBytes / std::max<int64_t>(width, 1));
  Buffer cells(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(run * 8))));
  if (cells == nullptr) return Status::NoMemory("");

  // The names the split (one file per column) and the joins (one fewer)
  // would take.
  char name[kNameBytes];
  for (int k = 0; k < 2 * columns - 1; ++k) get_one_temp_file(sheet.engine(), name, kGroupExtension);

  int64_t column_at = data_at;
  std::vector<int64_t> column_starts(static_cast<size_t>(columns));
  for (int j = 0; j < columns; ++j) {
    column_starts[static_cast<size_t>(j)] = column_at;
    column_at += rows * cell_width(types[j]);
  }
  for (int64_t first = 0; first < rows; first += run) {
    const int64_t take = std::min(run, rows - first);
    char* block = sheet.pRowBlock + first * width;
    for (int j = 0; j < columns; ++j) {
      const int cell = cell_width(types[j]);
      if (!source->seek(column_starts[static_cast<size_t>(j)] + first * cell, 0) ||
          !source->read(cells.get(), static_cast<int32_t>(take * cell))) {
        return Status::IoError(format_text(msg::kMsgTableConvert, path));
      }
      if (types[j] == kCategoryColumn) bad->scan_column(j, cells.get(), cell, first, take);
      char* to = block + sheet.pColumnOffsets[j];
      const char* from = cells.get();
      for (int64_t r = 0; r < take; ++r, to += width, from += cell) std::memcpy(to, from, static_cast<size_t>(cell));
    }
  }
  return Status();
}

Status convert_column_major(DataSheet& sheet, VMEM* source, int columns, int rows,
                            const int32_t* types, VMEM** result) {
  *result = nullptr;
  const char* table = source != nullptr && source->pDataPath != nullptr ? source->pDataPath : "";
  auto refused = [&]() { return Status::IoError(format_text(msg::kMsgTableConvert, table)); };
  if (source == nullptr || columns < 1 || rows < 0 || types == nullptr) return refused();

  int64_t width = 0;
  for (int j = 0; j < columns; ++j) width += cell_width(types[j]);
  if (width > INT32_MAX) return refused();

  // One piece of at least a row width; only the row width when memory is
  // short.
  int64_t piece = std::max(width, kPieceBytes);
  Buffer buffer(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(piece))));
  if (buffer == nullptr) {
    piece = width;
    buffer.reset(alloc_or_die(sheet.env(), piece));
  }

  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  auto failed = [&]() {
    for (const std::string& name : names) remove_group_file(sheet.env(), name);
    return refused();
  };

  // Split: one group file per column.
  for (int j = 0; j < columns; ++j) {
    VMEM* group = new_group_file(sheet.engine());
    names.emplace_back(group->pDataPath);
    const int cell = cell_width(types[j]);
    bool ok = write_group_width(group, cell);
    for (int64_t left = int64_t{rows} * cell; ok && left > 0;) {
      const int32_t n = static_cast<int32_t>(std::min(left, piece));
      ok = source->read(buffer.get(), n) && group->write(buffer.get(), n);
      left -= n;
    }
    group->close();
    delete group;
    if (!ok) return failed();
  }
  buffer.reset();

  // Join neighbours pass after pass; an odd last file waits for the next
  // pass. Left before right keeps the columns in table order.
  while (names.size() > 1) {
    std::vector<std::string> joined;
    size_t k = 0;
    for (; k + 1 < names.size(); k += 2) {
      char out[kNameBytes];
      sheet.merge_column_files(names[k].c_str(), names[k + 1].c_str(), out, rows);
      remove_group_file(sheet.env(), names[k]);
      remove_group_file(sheet.env(), names[k + 1]);
      names[k].clear();
      names[k + 1].clear();
      if (out[0] == '\0') {
        for (const std::string& name : joined) remove_group_file(sheet.env(), name);
        return failed();
      }
      joined.emplace_back(out);
    }
    if (k < names.size()) joined.push_back(names[k]);
    names.swap(joined);
  }

  std::unique_ptr<VMEM> rows_file(new VMEM(sheet.env(), names[0].c_str()));
  int32_t group_width = 0;
  if (!rows_file->open("r+b") || !read_group_width(rows_file.get(), &group_width) || group_width != width) {
    rows_file->close();
    return failed();
  }
  *result = rows_file.release();
  return Status();
}

}  // namespace table_file

VMEM* DataSheet::convert_column_major(VMEM* source, int columns, int rows, const int32_t* types) {
  VMEM* result = nullptr;
  const table_file::Status converted =
      table_file::convert_column_major(*this, source, columns, rows, types, &result);
  if (!converted.ok()) sLoadError = converted.text();
  return result;
}

void DataSheet::merge_column_files(const char* path_a, const char* path_b, char* out, int rows) {
  out[0] = '\0';
  std::unique_ptr<VMEM> a(new VMEM(env(), path_a));
  std::unique_ptr<VMEM> b(new VMEM(env(), path_b));
  int32_t width_a = 0;
  int32_t width_b = 0;
  if (rows < 0 || !a->open("r+b") || !read_group_width(a.get(), &width_a) || !b->open("r+b") ||
      !read_group_width(b.get(), &width_b) || int64_t{width_a} + width_b > INT32_MAX) {
    return;
  }
  const int64_t width = int64_t{width_a} + width_b;

  std::unique_ptr<VMEM> joined(new_group_file(engine()));
  std::string name = joined->pDataPath;

  // A batch of records from each side, bounded by kJoinBytes.
  int64_t batch = std::max<int64_t>(1, kJoinBytes / width);
  batch = std::min<int64_t>(batch, std::max(rows, 1));
  Buffer left(alloc_or_die(env(), batch * width_a));
  Buffer right(alloc_or_die(env(), batch * width_b));
  Buffer both(alloc_or_die(env(), batch * width));

  bool ok = write_group_width(joined.get(), width);
  for (int64_t done = 0; ok && done < rows;) {
    const int64_t take = std::min<int64_t>(batch, rows - done);
    ok = a->read(left.get(), static_cast<int32_t>(take * width_a)) &&
         b->read(right.get(), static_cast<int32_t>(take * width_b));
    if (!ok) break;
    char* to = both.get();
    const char* from_a = left.get();
    const char* from_b = right.get();
    for (int64_t r = 0; r < take; ++r) {
      std::memcpy(to, from_a, static_cast<size_t>(width_a));
      std::memcpy(to + width_a, from_b, static_cast<size_t>(width_b));
      to += width;
      from_a += width_a;
      from_b += width_b;
    }
    ok = joined->write(both.get(), static_cast<int32_t>(take * width));
    done += take;
  }
  a->close();
  b->close();
  joined->close();
  joined.reset();
  if (!ok) {
    remove_group_file(env(), name);
    return;
  }
  std::strncpy(out, name.c_str(), kNameBytes - 1);
  out[kNameBytes - 1] = '\0';
}
