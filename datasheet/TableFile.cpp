// Table files: load_file, save_file and their row and name steps. The
// layout is documented in datasheet/table_file_format.md.
//
// A file is checked against its own size before anything is sized from
// its counts, and a damaged or foreign file is refused as a whole with the
// reason in sLoadError. A save goes to a new file beside the target that
// replaces it only when complete.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "datasheet/TableFileWriter.h"
#include "datasheet/table_file_internal.h"
#include "platform/env.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

using table_file::format_text;

namespace {

constexpr char kRowMarker[] = "kvr2005rowformat";
// Older writers put this marker and one further byte of any value.
constexpr char kRowMarkerVariant[] = "kvr2005rowformar";
constexpr int kMarkerBytes = 16;
// A name line holds at most 1,023 bytes before its line feed.
constexpr int kNameBytes = 1024;
constexpr int kHeaderBytes = 8;
// Records read at once when a selection drops columns.
constexpr int64_t kRecordBatchBytes = vandrel::working_buffer(1 << 20);
// Rows read and checked at once when every column is kept: small enough
// to stay in the cache between the read and the check.
constexpr int64_t kCheckSliceBytes = 256 << 10;
// The largest single VMEM transfer used here.
constexpr int64_t kTransferBytes = 1 << 30;

struct FreeBuffer {
  void operator()(void* p) const { vandrel::free_buffer(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeBuffer>;

int64_t file_row_width(const int32_t* types, int columns) {
  int64_t width = 0;
  for (int j = 0; j < columns; ++j) width += cell_width(types[j]);
  return width;
}

bool read_exact(VMEM* file, char* bytes, int64_t n) {
  while (n > 0) {
    const int32_t piece = static_cast<int32_t>(std::min(n, kTransferBytes));
    if (!file->read(bytes, piece)) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

bool write_exact(VMEM* file, const char* bytes, int64_t n) {
  while (n > 0) {
    const int32_t piece = static_cast<int32_t>(std::min(n, kTransferBytes));
    if (!file->write(bytes, piece)) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

// Closes, removes and deletes the row-major copy made by the conversion.
void drop_converted(VMEM* rows) {
  std::string path = rows->pDataPath != nullptr ? rows->pDataPath : "";
  rows->close();
  delete rows;
  if (!path.empty()) {
    vandrel::Env::Default()->RemoveFile(path.c_str());
    unregister_scratch_file(path.c_str());
  }
}

}  // namespace

namespace table_file {

BadCategoryCells::BadCategoryCells(const DataSheet& sheet)
    : sheet_(sheet), row_(static_cast<size_t>(std::max(sheet.nColumns, 0)), -1),
      index_(static_cast<size_t>(std::max(sheet.nColumns, 0)), 0) {}

void BadCategoryCells::scan_column(int k, const char* cell, int64_t stride, int64_t first_row, int64_t count) {
  // Without dictionaries nothing is checked; a column keeps its first fault.
  if (sheet_.pCategoryCounts == nullptr || row_[k] >= 0) return;
  const int32_t entries = sheet_.pCategoryCounts[k];
  for (int64_t r = 0; r < count; ++r, cell += stride) {
    const int32_t index = vandrel::decode_int32(cell);
    if (index < 0 || index >= entries) {
      row_[k] = first_row + r;
      index_[k] = index;
      return;
    }
  }
}

void BadCategoryCells::scan_rows(const char* rows, int64_t first_row, int64_t count) {
  for (int k = 0; k < sheet_.nColumns; ++k) {
    if (sheet_.pColumnTypes[k] == kCategoryColumn) {
      scan_column(k, rows + sheet_.pColumnOffsets[k], sheet_.nRowWidth, first_row, count);
    }
  }
}

bool BadCategoryCells::report(DataSheet& sheet, const int* file_column_of, const char* path) const {
  for (size_t k = 0; k < row_.size(); ++k) {
    if (row_[k] < 0) continue;
    sheet.sLoadError = format_text(msg::kMsgTableCategoryCell, path, static_cast<int>(row_[k] + 1),
                                   file_column_of[k] + 1, index_[k]);
    return false;
  }
  return true;
}

}  // namespace table_file

namespace {

// Every category cell of `count` rows starting at table row `first_row`
// must name an entry of its column's dictionary.
bool check_category_cells(DataSheet& sheet, const char* rows, int64_t first_row, int64_t count,
                          const int* file_column_of, const char* path) {
  table_file::BadCategoryCells bad(sheet);
  bad.scan_rows(rows, first_row, count);
  return bad.report(sheet, file_column_of, path);
}

// Moves the R row-major records of `source` into the sheet: all columns
// (selection null) or the selected ones. The category cells are checked on
// the way, so the dictionaries must be loaded first.
bool copy_rows(DataSheet& sheet, VMEM* source, const int32_t* selection, const int32_t* types,
               int file_columns, const char* path) {
  const int64_t rows = sheet.nRows;
  const int64_t file_width = file_row_width(types, file_columns);
  const int64_t width = sheet.nRowWidth;
  std::unique_ptr<int[]> file_column_of(new int[static_cast<size_t>(std::max(sheet.nColumns, 1))]);
  for (int j = 0, k = 0; j < file_columns; ++j) {
    if (selection == nullptr || selection[j] == 1) file_column_of[k++] = j;
  }
  auto read_failed = [&]() {
    sheet.sLoadError = format_text(msg::kMsgTableRead, path);
    return false;
  };
  auto scratch_failed = [&]() {
    sheet.sLoadError = format_text(msg::kMsgTableScratchWrite, path);
    return false;
  };
  if (!sheet.pVmem->seek(0, 0)) return scratch_failed();

  if (selection == nullptr) {
    // Each block is read a slice at a time and each slice checked while it
    // is still in the cache: checking a large block after one read would
    // fetch every row from memory a second time, which costs many times
    // the read itself.
    const int64_t slice_rows = std::max<int64_t>(1, kCheckSliceBytes / std::max<int64_t>(width, 1));
    for (int64_t first = 0; first < rows; first += sheet.nBlockRows) {
      const int64_t count = std::min<int64_t>(sheet.nBlockRows, rows - first);
      table_file::BadCategoryCells bad(sheet);
      for (int64_t done = 0; done < count;) {
        const int64_t take = std::min(slice_rows, count - done);
        char* slice = sheet.pRowBlock + done * width;
        if (!read_exact(source, slice, take * width)) return read_failed();
        bad.scan_rows(slice, first + done, take);
        done += take;
      }
      if (!bad.report(sheet, file_column_of.get(), path)) return false;
      if (!sheet.bWholeTable && !write_exact(sheet.pVmem, sheet.pRowBlock, count * width)) {
        return scratch_failed();
      }
    }
    sheet.bBlockDirty = 0;
    if (!sheet.load_block(0, sheet.nBlockRows >= rows)) return read_failed();
    return true;
  }

  // Records are read a batch at a time; the batch does not depend on R.
  int64_t batch_rows = std::max<int64_t>(1, kRecordBatchBytes / std::max<int64_t>(file_width, 1));
  Owned<char> batch(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(batch_rows * file_width))));
  if (batch == nullptr) {
    batch_rows = 1;
    batch.reset(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(file_width))));
    if (batch == nullptr) fatal_error(msg::kMsgConvertMemoryAlloc);
  }
  for (int64_t first = 0; first < rows; first += sheet.nBlockRows) {
    const int64_t count = std::min<int64_t>(sheet.nBlockRows, rows - first);
    for (int64_t done = 0; done < count;) {
      const int64_t take = std::min(batch_rows, count - done);
      if (!read_exact(source, batch.get(), take * file_width)) return read_failed();
      for (int64_t r = 0; r < take; ++r) {
        const char* record = batch.get() + r * file_width;
        char* row = sheet.pRowBlock + (done + r) * width;
        int64_t at = 0;
        for (int j = 0, k = 0; j < file_columns; ++j) {
          const int cell = cell_width(types[j]);
          if (selection[j] == 1) {
            std::memcpy(row + sheet.pColumnOffsets[k], record + at, static_cast<size_t>(cell));
            ++k;
          }
          at += cell;
        }
      }
      done += take;
    }
    if (!check_category_cells(sheet, sheet.pRowBlock, first, count, file_column_of.get(), path)) return false;
    if (!write_exact(sheet.pVmem, sheet.pRowBlock, count * width)) return scratch_failed();
  }
  sheet.bBlockDirty = 0;
  if (!sheet.load_block(0, false)) return read_failed();
  return true;
}

bool load_table(DataSheet& sheet, const char* path, const int32_t* selection, bool allow_reload,
                bool* rewritten);

// The reload of a column-major file for a column selection: every column is
// loaded, which rewrites the file row-major, and the selection is then
// loaded from the rewritten file. A rewrite that fails ends it.
bool reload_selected(DataSheet& sheet, const char* path, const int32_t* selection) {
  bool done = false;
  if (!load_table(sheet, path, nullptr, false, &done)) return false;
  if (!done) {
    if (sheet.sLoadError.empty()) sheet.sLoadError = format_text(msg::kMsgTableRewrite, path);
    return false;
  }
  return load_table(sheet, path, selection, false, nullptr);
}

bool load_table(DataSheet& sheet, const char* path, const int32_t* selection, bool allow_reload,
                bool* rewritten) {
  sheet.clear();
  sheet.reset_fields();
  sheet.sLoadError.clear();
  if (rewritten != nullptr) *rewritten = false;
  auto fail = [&](std::string text) {
    sheet.sLoadError = std::move(text);
    return false;
  };
  if (path == nullptr) return fail(format_text(msg::kMsgTableOpen, ""));

  std::unique_ptr<VMEM> file(new VMEM(path));
  if (!file->open("r+b")) return fail(format_text(msg::kMsgTableOpen, path));
  int64_t size = -1;
  if (file->seek(0, 2)) size = file->tell();
  if (size < 0 || !file->seek(0, 0)) return fail(format_text(msg::kMsgTableRead, path));

  // Header: column count and row count.
  if (size < kHeaderBytes) return fail(format_text(msg::kMsgTableEndsInside, path, msg::kPieceHeader));
  char header[kHeaderBytes];
  if (!read_exact(file.get(), header, kHeaderBytes)) return fail(format_text(msg::kMsgTableRead, path));
  const int32_t columns = vandrel::decode_int32(header);
  const int32_t rows = vandrel::decode_int32(header + 4);
  if (columns <= 0) return fail(format_text(msg::kMsgTableColumnCount, path, columns));
  if (rows < 0) return fail(format_text(msg::kMsgTableRowCount, path, rows));

  // Types, then at least one line feed per name: both must fit the file
  // before anything is sized from the column count.
  const int64_t types_end = kHeaderBytes + int64_t{4} * columns;
  if (types_end > size) return fail(format_text(msg::kMsgTableEndsInside, path, msg::kPieceColumnTypes));
  if (types_end + columns > size) {
    return fail(format_text(msg::kMsgTableEndsInside, path, msg::kPieceColumnNames));
  }
  Owned<int32_t> types(vandrel::try_alloc_array<int32_t>(static_cast<size_t>(columns)));
  Owned<char> raw_types(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(columns) * 4)));
  if (types == nullptr || raw_types == nullptr) return fail(format_text(msg::kMsgTableTooLarge, path));
  if (!read_exact(file.get(), raw_types.get(), int64_t{4} * columns)) {
    return fail(format_text(msg::kMsgTableRead, path));
  }
  for (int j = 0; j < columns; ++j) {
    const int32_t type = vandrel::decode_int32(raw_types.get() + 4 * j);
    if (type != kCategoryColumn && type != kIntegerColumn && type != kRealColumn) {
      return fail(format_text(msg::kMsgTableColumnType, path, j + 1, type));
    }
    types.get()[j] = type;
  }
  raw_types.reset();

  Owned<int32_t> all;
  if (selection == nullptr) {
    all.reset(vandrel::try_alloc_array<int32_t>(static_cast<size_t>(columns)));
    if (all == nullptr) return fail(format_text(msg::kMsgTableTooLarge, path));
    std::fill(all.get(), all.get() + columns, 1);
    selection = all.get();
  }
  const bool every = std::all_of(selection, selection + columns, [](int32_t s) { return s == 1; });

  const int64_t file_width = file_row_width(types.get(), columns);
  if (file_width > INT32_MAX || !sheet.set_column_layout(selection, types.get(), columns)) {
    return fail(format_text(msg::kMsgTableTooLarge, path));
  }
  sheet.nRows = rows;
  if (!sheet.read_column_names(file.get(), selection, columns)) return false;

  // The layout marker, or the first data bytes of a column-major file.
  const int64_t marker_at = file->tell();
  char marker[kMarkerBytes + 1];
  file->read_line(marker, kMarkerBytes);
  const bool variant = std::strcmp(marker, kRowMarkerVariant) == 0;
  const bool row_major = variant || std::strcmp(marker, kRowMarker) == 0;
  if (variant) {
    char skipped[2];
    file->read_line(skipped, 1);
  } else if (!row_major && !file->seek(marker_at, 0)) {
    return fail(format_text(msg::kMsgTableRead, path));
  }
  const int64_t data_at = file->tell();
  const int64_t data_bytes = int64_t{rows} * file_width;
  if (data_at < 0 || data_at + data_bytes > size) {
    return fail(format_text(msg::kMsgTableEndsInside, path, msg::kPieceRows));
  }

  sheet.pVmem = new VMEM();

  if (!every && !row_major) {
    file.reset();
    if (!allow_reload) return fail(format_text(msg::kMsgTableRewrite, path));
    return reload_selected(sheet, path, selection);
  }

  // The dictionaries come first, so that every category cell can be
  // checked against them as the rows go by.
  const int64_t section_at = data_at + data_bytes;
  if (!file->seek(section_at, 0)) return fail(format_text(msg::kMsgTableRead, path));
  if (!sheet.read_category_section(file.get(), path, section_at, selection, types.get(), columns)) {
    return false;
  }

  sheet.alloc_row_block();
  int direct = -1;
  if (!row_major && sheet.bWholeTable) {
    // The whole table fits in the row block: the columns go straight into
    // it, without column-group files.
    table_file::BadCategoryCells bad(sheet);
    direct = table_file::read_columns_into_row_block(sheet, file.get(), data_at, types.get(), &bad);
    if (direct == 0) return fail(format_text(msg::kMsgTableConvert, path));
    if (direct == 1) {
      std::vector<int> file_column_of(static_cast<size_t>(columns));
      for (int j = 0; j < columns; ++j) file_column_of[static_cast<size_t>(j)] = j;
      if (!bad.report(sheet, file_column_of.data(), path)) return false;
      sheet.bBlockDirty = 0;
      if (!sheet.load_block(0, true)) return fail(format_text(msg::kMsgTableRead, path));
    }
  }
  if (direct != 1) {
    if (!file->seek(data_at, 0)) return fail(format_text(msg::kMsgTableRead, path));
    VMEM* converted = nullptr;
    if (!row_major) {
      converted = sheet.convert_column_major(file.get(), columns, rows, types.get());
      if (converted == nullptr) {
        if (sheet.sLoadError.empty()) sheet.sLoadError = format_text(msg::kMsgTableConvert, path);
        return false;
      }
    }
    const bool copied = copy_rows(sheet, converted != nullptr ? converted : file.get(),
                                  every ? nullptr : selection, types.get(), columns, path);
    if (converted != nullptr) drop_converted(converted);
    if (!copied) return false;
  }
  file.reset();

  if (!row_major) {
    // Converted once: from now on the file is read directly.
    const bool saved = sheet.save_file(path);
    if (rewritten != nullptr) {
      *rewritten = saved;
    } else {
      sheet.sLoadError.clear();
    }
  }
  return true;
}

}  // namespace

bool DataSheet::load_file(const char* path, const int32_t* selection) {
  if (load_table(*this, path, selection, true, nullptr)) return true;
  // Nothing of a refused file stays in the sheet.
  std::string why = std::move(sLoadError);
  clear();
  reset_fields();
  sLoadError = std::move(why);
  return false;
}

bool DataSheet::read_column_names(VMEM* file, const int32_t* selection, int file_columns) {
  const char* path = file->pDataPath != nullptr ? file->pDataPath : "";
  const int64_t start = file->tell();
  int64_t end = -1;
  if (start >= 0 && file->seek(0, 2)) end = file->tell();
  if (end < 0 || !file->seek(start, 0)) {
    sLoadError = format_text(msg::kMsgTableRead, path);
    return false;
  }

  char line[kNameBytes + 1];
  int k = 0;
  for (int j = 0; j < file_columns; ++j) {
    const int64_t before = file->tell();
    if (before >= end) {
      sLoadError = format_text(msg::kMsgTableEndsInside, path, msg::kPieceColumnNames);
      return false;
    }
    if (!file->read_line(line, kNameBytes)) {
      sLoadError = format_text(msg::kMsgTableRead, path);
      return false;
    }
    const int64_t consumed = file->tell() - before;
    const int64_t length = static_cast<int64_t>(std::strlen(line));
    if (consumed != length + 1) {
      // No line feed consumed: the line was too long, the file ended, or
      // the name holds a NUL byte.
      if (length == kNameBytes && consumed == kNameBytes) {
        sLoadError = format_text(msg::kMsgTableNameTooLong, path, j + 1);
      } else if (before + consumed >= end && consumed == length) {
        sLoadError = format_text(msg::kMsgTableEndsInside, path, msg::kPieceColumnNames);
      } else {
        sLoadError = format_text(msg::kMsgTableNameBad, path, j + 1);
      }
      return false;
    }
    if (selection != nullptr && selection[j] != 1) continue;
    char* name = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(length) + 1));
    if (name == nullptr) {
      sLoadError = format_text(msg::kMsgTableTooLarge, path);
      return false;
    }
    std::memcpy(name, line, static_cast<size_t>(length) + 1);
    ppColumnNames[k++] = name;
  }
  return true;
}

namespace table_file {

bool write_names_to(DataSheet& sheet, const ByteSink& sink) {
  char line[kNameBytes];
  for (int c = 0; c < sheet.nColumns; ++c) {
    const char* name = sheet.ppColumnNames != nullptr && sheet.ppColumnNames[c] != nullptr
                           ? sheet.ppColumnNames[c]
                           : "";
    // A line of 1,024 bytes or more keeps the name's first 1,022 bytes.
    const size_t length = std::min(std::strlen(name), static_cast<size_t>(kNameBytes - 1));
    const size_t kept = length + 1 >= static_cast<size_t>(kNameBytes) ? kNameBytes - 2 : length;
    std::memcpy(line, name, kept);
    line[kept] = '\n';
    if (!sink(line, static_cast<int64_t>(kept) + 1)) return false;
  }
  return true;
}

}  // namespace table_file

bool DataSheet::write_column_names(VMEM* file) {
  return table_file::write_names_to(
      *this, [file](const char* bytes, int64_t n) { return write_exact(file, bytes, n); });
}

bool DataSheet::copy_all_rows(VMEM* source) {
  const char* path = source->pDataPath != nullptr ? source->pDataPath : "";
  return copy_rows(*this, source, nullptr, pColumnTypes, nColumns, path);
}

bool DataSheet::copy_selected_rows(VMEM* source, const int32_t* selection, const int32_t* file_types,
                                   int file_columns) {
  const char* path = source->pDataPath != nullptr ? source->pDataPath : "";
  return copy_rows(*this, source, selection, file_types, file_columns, path);
}

bool DataSheet::save_file(const char* path) {
  sLoadError.clear();
  TableFileWriter out(path);
  const char* shown = path != nullptr ? path : "";
  auto failed = [&]() {
    switch (out.failure()) {
      case TableFileWriter::Failure::kCreate:
        sLoadError = format_text(msg::kMsgTableCreate, shown, out.error());
        break;
      case TableFileWriter::Failure::kReplace:
        sLoadError = format_text(msg::kMsgTableReplace, shown);
        break;
      default:
        sLoadError = format_text(msg::kMsgTableWrite, shown, out.error());
        break;
    }
    return false;
  };
  if (!out.open()) return failed();
  auto sink = [&out](const char* bytes, int64_t n) { return out.write(bytes, n); };

  char header[kHeaderBytes];
  vandrel::encode_int32(header, nColumns);
  vandrel::encode_int32(header + 4, nRows);
  if (!out.write(header, kHeaderBytes)) return failed();
  for (int c = 0; c < nColumns; ++c) {
    char type[4];
    vandrel::encode_int32(type, pColumnTypes[c]);
    if (!out.write(type, 4)) return failed();
  }
  if (!table_file::write_names_to(*this, sink)) return failed();
  if (!out.write(kRowMarker, kMarkerBytes)) return failed();

  const int64_t width = nRowWidth;
  if (bWholeTable || pVmem == nullptr) {
    if (!out.write(pRowBlock, int64_t{nRows} * width)) return failed();
  } else {
    if (bBlockDirty && !flush_block(nBlockFirstRow)) return failed();
    // The rows stream through the row block; the window is put back at
    // row 0 afterwards, whatever happened.
    bool ok = pVmem->seek(0, 0);
    for (int64_t first = 0; ok && first < nRows; first += nBlockRows) {
      const int64_t count = std::min<int64_t>(nBlockRows, nRows - first);
      nBlockRowsUsed = static_cast<int32_t>(count);
      ok = read_exact(pVmem, pRowBlock, count * width) && out.write(pRowBlock, count * width);
    }
    bBlockDirty = 0;
    const bool back = load_block(0, false);
    if (!ok || !back) return failed();
  }

  if (!table_file::write_section_to(*this, sink)) return failed();
  if (!out.commit()) return failed();
  return true;
}
