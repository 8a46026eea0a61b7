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
#include "common/replacing_file.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_header.h"
#include "datasheet/table_file_internal.h"
#include "platform/env.h"
#include "platform/system_text.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

using table_file::format_text;
using table_file::kNameBytes;
using vandrel::Status;

namespace {

using vandrel::FreeBuffer;
using table_file::read_exact;
using table_file::write_exact;

// Records read at once when a selection drops columns.
constexpr int64_t kRecordBatchBytes = vandrel::working_buffer(1 << 20);
// Rows read and checked at once when every column is kept: small enough
// to stay in the cache between the read and the check.
constexpr int64_t kCheckSliceBytes = 256 << 10;
// The largest single VMEM transfer used here.
constexpr int64_t kTransferBytes = 1 << 30;

template <class T>
using Owned = std::unique_ptr<T, FreeBuffer>;

// Closes, removes and deletes the row-major copy made by the conversion.
void drop_converted(VMEM* rows) {
  std::string path = rows->pDataPath != nullptr ? rows->pDataPath : "";
  vandrel::Env* env = rows->pEnv;
  rows->close();
  delete rows;
  if (!path.empty()) {
    env->RemoveFile(path.c_str());
    unregister_scratch_file(path.c_str());
  }
}

}  // namespace

namespace table_file {

namespace {

// Calls transfer(offset, piece) for consecutive pieces of n bytes, each of
// at most kTransferBytes; false as soon as one fails.
template <class Transfer>
bool in_pieces(int64_t n, Transfer transfer) {
  for (int64_t at = 0; at < n;) {
    const int32_t piece = static_cast<int32_t>(std::min(n - at, kTransferBytes));
    if (!transfer(at, piece)) return false;
    at += piece;
  }
  return true;
}

}  // namespace

bool read_exact(VMEM* file, char* bytes, int64_t n) {
  return in_pieces(n, [&](int64_t at, int32_t piece) { return file->read(bytes + at, piece) != 0; });
}

bool write_exact(VMEM* file, const char* bytes, int64_t n) {
  return in_pieces(n, [&](int64_t at, int32_t piece) { return file->write(bytes + at, piece) != 0; });
}

int64_t file_size(VMEM* file) {
  const int64_t position = file->tell();
  if (position < 0 || !file->seek(0, 2)) return -1;
  const int64_t end = file->tell();
  if (!file->seek(position, 0)) return -1;
  return end;
}

}  // namespace table_file

namespace table_file {

BadCategoryCells::BadCategoryCells(const DataSheet& sheet)
    : BadCategoryCells(sheet.nColumns, sheet.pColumnTypes, sheet.pColumnOffsets, sheet.nRowWidth,
                       sheet.pCategoryCounts) {}

BadCategoryCells::BadCategoryCells(int columns, const int32_t* types, const int32_t* offsets, int64_t row_width,
                                   const int32_t* counts)
    : columns_(std::max(columns, 0)), types_(types), offsets_(offsets), row_width_(row_width), counts_(counts),
      row_(static_cast<size_t>(columns_), -1), index_(static_cast<size_t>(columns_), 0) {}

void BadCategoryCells::scan_column(int k, const char* cell, int64_t stride, int64_t first_row, int64_t count) {
  // Without dictionaries nothing is checked; a column keeps its first fault.
  if (counts_ == nullptr || row_[k] >= 0) return;
  const int32_t entries = counts_[k];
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
  for (int k = 0; k < columns_; ++k) {
    if (types_[k] == kCategoryColumn) scan_column(k, rows + offsets_[k], row_width_, first_row, count);
  }
}

Status BadCategoryCells::report(const int* file_column_of, const char* path) const {
  for (size_t k = 0; k < row_.size(); ++k) {
    if (row_[k] < 0) continue;
    return Status::Corrupt(format_text(msg::kMsgTableCategoryCell, path, static_cast<int>(row_[k] + 1),
                                       file_column_of[k] + 1, index_[k]));
  }
  return Status();
}

}  // namespace table_file

namespace {

// Every category cell of `count` rows starting at table row `first_row`
// must name an entry of its column's dictionary.
Status check_category_cells(const DataSheet& sheet, const char* rows, int64_t first_row, int64_t count,
                            const int* file_column_of, const char* path) {
  table_file::BadCategoryCells bad(sheet);
  bad.scan_rows(rows, first_row, count);
  return bad.report(file_column_of, path);
}

// Moves the R row-major records of `source` into the sheet: all columns
// (selection null) or the selected ones. The category cells are checked on
// the way, so the dictionaries must be loaded first.
Status copy_records(DataSheet& sheet, VMEM* source, const int32_t* selection, const int32_t* types,
                    int file_columns, const char* path) {
  const int64_t rows = sheet.nRows;
  int64_t file_width = 0;
  for (int j = 0; j < file_columns; ++j) file_width += cell_width(types[j]);
  const int64_t width = sheet.nRowWidth;
  std::unique_ptr<int[]> file_column_of(new int[static_cast<size_t>(std::max(sheet.nColumns, 1))]);
  for (int j = 0, k = 0; j < file_columns; ++j) {
    if (selection == nullptr || selection[j] == 1) file_column_of[k++] = j;
  }
  auto read_failed = [&]() { return Status::IoError(format_text(msg::kMsgTableRead, path)); };
  auto scratch_failed = [&]() { return Status::IoError(format_text(msg::kMsgTableScratchWrite, path)); };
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
      Status cells = bad.report(file_column_of.get(), path);
      if (!cells.ok()) return cells;
      if (!sheet.bWholeTable && !write_exact(sheet.pVmem, sheet.pRowBlock, count * width)) {
        return scratch_failed();
      }
    }
    sheet.bBlockDirty = 0;
    if (!sheet.load_block(0, sheet.nBlockRows >= rows)) return read_failed();
    return Status();
  }

  // Records are read a batch at a time; the batch does not depend on R.
  int64_t batch_rows = std::max<int64_t>(1, kRecordBatchBytes / std::max<int64_t>(file_width, 1));
  Owned<char> batch(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(batch_rows * file_width))));
  if (batch == nullptr) {
    batch_rows = 1;
    batch.reset(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(file_width))));
    if (batch == nullptr) fatal_error(sheet.env(), msg::kMsgConvertMemoryAlloc);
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
    Status cells = check_category_cells(sheet, sheet.pRowBlock, first, count, file_column_of.get(), path);
    if (!cells.ok()) return cells;
    if (!write_exact(sheet.pVmem, sheet.pRowBlock, count * width)) return scratch_failed();
  }
  sheet.bBlockDirty = 0;
  if (!sheet.load_block(0, false)) return read_failed();
  return Status();
}

// Receives the decoded head of a table file into the sheet: the layout of
// the selected columns and their names.
class SheetHeader : public table_file::HeaderVisitor {
 public:
  SheetHeader(DataSheet& sheet, const int32_t* selection) : sheet_(sheet), selection_(selection) {}

  bool on_types(const table_file::TableHeader& header) override {
    if (!sheet_.set_column_layout(selection_, header.types.get(), header.columns)) return false;
    sheet_.nRows = header.rows;
    return true;
  }

  bool on_name(int column, const char* name, int64_t length) override {
    if (selection_ != nullptr && selection_[column] != 1) return true;
    char* copy = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(length) + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, name, static_cast<size_t>(length) + 1);
    sheet_.ppColumnNames[kept_++] = copy;
    return true;
  }

 private:
  DataSheet& sheet_;
  const int32_t* selection_;
  int kept_ = 0;
};

// How the rows reach the sheet.
enum class RowFill {
  // Row-major records, every column or a selection, copied in batches.
  kRecords,
  // Column-major cells read straight into a row block that holds the whole
  // table; falls back to kThroughGroupFiles when its buffer cannot be had.
  kColumnsIntoBlock,
  // Column-major cells put in row order through .trs column-group files,
  // then copied as records.
  kThroughGroupFiles,
};

RowFill choose_fill(const table_file::TableHeader& header, const DataSheet& sheet) {
  if (header.row_major) return RowFill::kRecords;
  return sheet.bWholeTable ? RowFill::kColumnsIntoBlock : RowFill::kThroughGroupFiles;
}

// Fills the sheet's rows from `file` (dictionaries already loaded).
Status fill_rows(DataSheet& sheet, VMEM* file, const table_file::TableHeader& header,
                 const int32_t* selection, const char* path) {
  auto read_failed = [&]() { return Status::IoError(format_text(msg::kMsgTableRead, path)); };
  RowFill fill = choose_fill(header, sheet);
  if (fill == RowFill::kColumnsIntoBlock) {
    // The columns go straight into the row block, without column-group
    // files.
    table_file::BadCategoryCells bad(sheet);
    const Status read =
        table_file::read_columns_into_row_block(sheet, file, header.data_offset, header.types.get(), &bad);
    if (read.IsNoMemory()) {
      fill = RowFill::kThroughGroupFiles;
    } else if (!read.ok()) {
      return read;
    } else {
      std::vector<int> file_column_of(static_cast<size_t>(header.columns));
      for (int j = 0; j < header.columns; ++j) file_column_of[static_cast<size_t>(j)] = j;
      Status cells = bad.report(file_column_of.data(), path);
      if (!cells.ok()) return cells;
      sheet.bBlockDirty = 0;
      if (!sheet.load_block(0, true)) return read_failed();
      return Status();
    }
  }
  if (!file->seek(header.data_offset, 0)) return read_failed();
  VMEM* converted = nullptr;
  if (fill == RowFill::kThroughGroupFiles) {
    Status conversion = table_file::convert_column_major(sheet, file, header.columns, header.rows,
                                                         header.types.get(), &converted);
    if (!conversion.ok()) return conversion;
  }
  Status copied = copy_records(sheet, converted != nullptr ? converted : file, selection,
                               header.types.get(), header.columns, path);
  if (converted != nullptr) drop_converted(converted);
  return copied;
}

// What became of the row-major rewrite of a column-major file.
struct Rewrite {
  bool done = false;
  Status status;  // why it failed, when it was tried and failed
};

Status load_table(DataSheet& sheet, const char* path, const int32_t* selection, bool allow_reload,
                  Rewrite* rewrite);

// A table file that could not be opened: not found when nothing is at its
// path, an I/O error otherwise.
Status open_failed(vandrel::Env* env, const char* path) {
  std::string text = format_text(msg::kMsgTableOpen, path);
  if (!env->PathExists(path)) return Status::NotFound(std::move(text));
  return Status::IoError(std::move(text));
}

// The reload of a column-major file for a column selection: every column is
// loaded, which rewrites the file row-major, and the selection is then
// loaded from the rewritten file. A rewrite that fails ends it.
Status reload_selected(DataSheet& sheet, const char* path, const int32_t* selection) {
  Rewrite rewrite;
  Status loaded = load_table(sheet, path, nullptr, false, &rewrite);
  if (!loaded.ok()) return loaded;
  if (!rewrite.done) {
    if (!rewrite.status.ok()) return rewrite.status;
    return Status::IoError(format_text(msg::kMsgTableRewrite, path));
  }
  return load_table(sheet, path, selection, false, nullptr);
}

Status save_table(DataSheet& sheet, const char* path);

// The steps of a load: decode the head (layout and names into the sheet),
// the dictionaries, the rows, and the row-major rewrite of a column-major
// file. A rewrite that fails does not fail the load; `rewrite` (when
// given) says how it went.
Status load_table(DataSheet& sheet, const char* path, const int32_t* selection, bool allow_reload,
                  Rewrite* rewrite) {
  sheet.clear();
  sheet.reset_fields();
  if (rewrite != nullptr) *rewrite = Rewrite();
  if (path == nullptr) return Status::IoError(format_text(msg::kMsgTableOpen, ""));

  std::unique_ptr<VMEM> file(new VMEM(sheet.env(), path));
  if (!file->open("r+b")) return open_failed(sheet.env(), path);

  // A selection that keeps every column is no selection.
  const int32_t* kept = selection;
  table_file::TableHeader header;
  table_file::HeaderFault fault;
  SheetHeader into_sheet(sheet, selection);
  if (!table_file::decode_header(file.get(), &into_sheet, &header, &fault)) {
    return table_file::header_fault_status(fault, path);
  }
  if (selection != nullptr &&
      std::all_of(selection, selection + header.columns, [](int32_t s) { return s == 1; })) {
    kept = nullptr;
  }

  sheet.pVmem = new VMEM(sheet.engine());

  if (kept != nullptr && !header.row_major) {
    file.reset();
    if (!allow_reload) return Status::IoError(format_text(msg::kMsgTableRewrite, path));
    return reload_selected(sheet, path, selection);
  }

  // The dictionaries come first, so that every category cell can be
  // checked against them as the rows go by.
  const int64_t section_at = header.data_end();
  if (!file->seek(section_at, 0)) return Status::IoError(format_text(msg::kMsgTableRead, path));
  Status section = table_file::read_category_section(sheet, file.get(), path, section_at, kept,
                                                     header.types.get(), header.columns);
  if (!section.ok()) return section;

  sheet.alloc_row_block();
  Status rows = fill_rows(sheet, file.get(), header, kept, path);
  if (!rows.ok()) return rows;
  file.reset();

  // Converted once: from now on the file is read directly. Only a regular
  // file is rewritten: a device or a pipe would get the table written into
  // it.
  if (!header.row_major && sheet.env()->KindOf(path) == vandrel::FileKind::kRegular) {
    Status saved = save_table(sheet, path);
    if (rewrite != nullptr) {
      rewrite->done = saved.ok();
      rewrite->status = std::move(saved);
    }
  }
  return Status();
}

// Ends a load or a description: a refused file leaves nothing in the
// sheet, and sLoadError says why.
bool settle(DataSheet& sheet, const Status& status) {
  if (status.ok()) {
    sheet.sLoadError.clear();
    return true;
  }
  sheet.clear();
  sheet.reset_fields();
  sheet.sLoadError = status.text();
  return false;
}

}  // namespace

bool DataSheet::load_file(const char* path, const int32_t* selection) {
  file_status_ = load_table(*this, path, selection, true, nullptr);
  return settle(*this, file_status_);
}

namespace {

// Every category cell of the data section of `file` (standing anywhere),
// read a slice at a time: row-major records, or column-major blocks, each
// checked against its column's category count.
Status check_data_section(VMEM* file, const table_file::TableHeader& header, const int32_t* counts,
                          const char* path) {
  if (!file->seek(header.data_offset, 0)) return Status::IoError(format_text(msg::kMsgTableRead, path));
  const int64_t rows = header.rows;
  const int32_t* types = header.types.get();
  std::vector<int32_t> offsets(static_cast<size_t>(header.columns));
  for (int j = 1; j < header.columns; ++j) offsets[j] = offsets[j - 1] + cell_width(types[j - 1]);
  Owned<char> slice(static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(kCheckSliceBytes))));
  if (slice == nullptr) fatal_error(file->pEnv, msg::kMsgHashMemoryAlloc);
  table_file::BadCategoryCells bad(header.columns, types, offsets.data(), header.row_width, counts);
  // The cells of all rows, `width` bytes per row, a slice at a time;
  // `scan` sees each slice.
  auto pass = [&](int64_t width, auto scan) {
    const int64_t slice_rows = std::max<int64_t>(1, kCheckSliceBytes / std::max<int64_t>(width, 1));
    for (int64_t first = 0; first < rows; first += slice_rows) {
      const int64_t take = std::min(slice_rows, rows - first);
      if (!read_exact(file, slice.get(), take * width)) return false;
      scan(first, take);
    }
    return true;
  };
  bool read = true;
  if (header.row_major) {
    read = pass(header.row_width, [&](int64_t first, int64_t take) { bad.scan_rows(slice.get(), first, take); });
  } else {
    for (int j = 0; read && j < header.columns; ++j) {
      const int64_t width = cell_width(types[j]);
      read = pass(width, [&](int64_t first, int64_t take) {
        if (types[j] == kCategoryColumn) bad.scan_column(j, slice.get(), width, first, take);
      });
    }
  }
  if (!read) return Status::IoError(format_text(msg::kMsgTableRead, path));
  std::vector<int> file_column_of(static_cast<size_t>(header.columns));
  for (int j = 0; j < header.columns; ++j) file_column_of[static_cast<size_t>(j)] = j;
  return bad.report(file_column_of.data(), path);
}

}  // namespace

namespace table_file {

Status describe_file(vandrel::Env* env, const char* path, TableFacts* facts) {
  *facts = TableFacts();
  if (path == nullptr) return Status::IoError(format_text(msg::kMsgTableOpen, ""));
  std::unique_ptr<VMEM> file(new VMEM(env, path));
  if (!file->open("r+b")) return open_failed(env, path);
  HeaderFault fault;
  table_file::NameList names(&facts->names);
  if (!decode_header(file.get(), &names, &facts->header, &fault)) {
    Status refused = header_fault_status(fault, path);
    *facts = TableFacts();
    return refused;
  }
  const TableHeader& header = facts->header;
  facts->category_counts.assign(static_cast<size_t>(header.columns), 0);
  const int64_t section_at = header.data_end();
  Status checked = file->seek(section_at, 0)
                       ? count_categories(file.get(), path, header.rows, header.types.get(), header.columns,
                                          facts->category_counts.data())
                       : Status::IoError(format_text(msg::kMsgTableRead, path));
  if (checked.ok()) checked = check_data_section(file.get(), header, facts->category_counts.data(), path);
  if (!checked.ok()) *facts = TableFacts();
  return checked;
}

}  // namespace table_file

bool DataSheet::read_column_names(VMEM* file, const int32_t* selection, int file_columns) {
  const char* path = file->pDataPath != nullptr ? file->pDataPath : "";
  const int64_t end = table_file::file_size(file);
  if (end < 0) {
    sLoadError = table_file::format_text(msg::kMsgTableRead, path);
    return false;
  }
  char line[table_file::kNameBytes + 1];
  table_file::HeaderFault fault;
  int k = 0;
  for (int j = 0; j < file_columns; ++j) {
    int64_t length = 0;
    if (!table_file::read_name_line(file, end, j, line, &length, &fault)) {
      sLoadError = table_file::header_fault_status(fault, path).text();
      return false;
    }
    if (selection != nullptr && selection[j] != 1) continue;
    char* name = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(length) + 1));
    if (name == nullptr) {
      sLoadError = table_file::format_text(msg::kMsgTableTooLarge, path);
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
  const Status copied = copy_records(*this, source, nullptr, pColumnTypes, nColumns, path);
  if (!copied.ok()) sLoadError = copied.text();
  return copied.ok();
}

bool DataSheet::copy_selected_rows(VMEM* source, const int32_t* selection, const int32_t* file_types,
                                   int file_columns) {
  const char* path = source->pDataPath != nullptr ? source->pDataPath : "";
  const Status copied = copy_records(*this, source, selection, file_types, file_columns, path);
  if (!copied.ok()) sLoadError = copied.text();
  return copied.ok();
}

namespace {

// Writes the sheet as a row-major table file through a replacing writer.
Status save_table(DataSheet& sheet, const char* path) {
  vandrel::ReplacingFile out(sheet.env());
  const char* shown = path != nullptr ? path : "";
  auto failed = [&]() {
    switch (out.failure()) {
      case vandrel::ReplacingFile::Failure::kCreate:
        return Status::IoError(format_text(msg::kMsgTableCreate, shown, vandrel::error_text(out.error()).c_str()));
      case vandrel::ReplacingFile::Failure::kReplace:
        return Status::IoError(format_text(msg::kMsgTableReplace, shown));
      default:
        return Status::IoError(format_text(msg::kMsgTableWrite, shown, vandrel::error_text(out.error()).c_str()));
    }
  };
  if (!out.open(path, vandrel::ReplacingFile::Mode::kBinary)) return failed();
  auto sink = [&out](const char* bytes, int64_t n) { return out.write(bytes, n); };

  char header[8];
  vandrel::encode_int32(header, sheet.nColumns);
  vandrel::encode_int32(header + 4, sheet.nRows);
  if (!out.write(header, sizeof header)) return failed();
  for (int c = 0; c < sheet.nColumns; ++c) {
    char type[4];
    vandrel::encode_int32(type, sheet.pColumnTypes[c]);
    if (!out.write(type, 4)) return failed();
  }
  if (!table_file::write_names_to(sheet, sink)) return failed();
  if (!out.write(table_file::kRowMarker, table_file::kMarkerBytes)) return failed();

  const int64_t width = sheet.nRowWidth;
  if (sheet.bWholeTable || sheet.pVmem == nullptr) {
    if (!out.write(sheet.pRowBlock, int64_t{sheet.nRows} * width)) return failed();
  } else {
    if (sheet.bBlockDirty && !sheet.flush_block(sheet.nBlockFirstRow)) return failed();
    // The rows stream through the row block; the window is put back at
    // row 0 afterwards, whatever happened.
    bool ok = sheet.pVmem->seek(0, 0);
    for (int64_t first = 0; ok && first < sheet.nRows; first += sheet.nBlockRows) {
      const int64_t count = std::min<int64_t>(sheet.nBlockRows, sheet.nRows - first);
      sheet.nBlockRowsUsed = static_cast<int32_t>(count);
      ok = read_exact(sheet.pVmem, sheet.pRowBlock, count * width) && out.write(sheet.pRowBlock, count * width);
    }
    sheet.bBlockDirty = 0;
    const bool back = sheet.load_block(0, false);
    if (!ok || !back) return failed();
  }

  if (!table_file::write_section_to(sheet, sink)) return failed();
  if (!out.commit()) return failed();
  return Status();
}

}  // namespace

bool DataSheet::save_file(const char* path) {
  const Status saved = save_table(*this, path);
  sLoadError = saved.text();
  file_status_ = saved;
  return saved.ok();
}
