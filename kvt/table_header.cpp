/*
 * Reads a table file's header and turns what goes wrong into a status. read_table_header() sorts
 * out folders and files without a readable size, opens the file through OpenFile and lets
 * table_file::decode_header fill a decoded header and a fault. A decoded header is copied into the
 * caller's struct; a fault goes to fault_status(), which picks the kind of failure and takes its
 * wording from fault_text().
 */
#include "kvt/table_header.h"

#include <cstring>
#include <memory>

#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_header.h"
#include "platform/env.h"
#include "scratch/VMEM.h"

namespace vandrel::kvt {

namespace {

// Closes the handle when the reading ends, whichever way.
struct OpenFile {
  OpenFile(Env* env, const char* path) : file(env, path) {}
  ~OpenFile() {
    // The open may have failed, and then there is nothing to close.
    if (file.bOpen) file.close();
  }
  VMEM file;
};

// The decoder's fault in the words of this tool.
std::string fault_text(const table_file::HeaderFault& fault, const table_file::TableHeader& header) {
  using table_file::HeaderFault;
  using table_file::HeaderPiece;
  const std::string size = std::to_string(header.file_size);
  switch (fault.kind) {
    case HeaderFault::kEndsInside:
      // The texts on types and rows quote the header as far as it was decoded: with 3 columns and
      // a file size of 10 the message says that 3 column types do not fit in its 10 bytes.
      switch (fault.piece) {
        case HeaderPiece::kHeader: return "not a table file: shorter than its 8-byte header";
        case HeaderPiece::kColumnTypes:
          return "not a table file: " + std::to_string(header.columns) +
                 " column types do not fit in its " + size + " bytes";
        case HeaderPiece::kColumnNames: return "not a table file: the file ends inside the name lines";
        case HeaderPiece::kRows:
          return "not a table file: " + std::to_string(header.rows) + " rows of " +
                 std::to_string(header.row_width) + " bytes do not fit in its " + size + " bytes";
      }
      break;
    case HeaderFault::kColumnCount: return "not a table file: column count " + std::to_string(fault.value);
    case HeaderFault::kRowCount: return "not a table file: row count " + std::to_string(fault.value);
    case HeaderFault::kColumnType:
      return "not a table file: column " + std::to_string(fault.column) + " has type " +
             std::to_string(fault.value) + " (1, 2 or 3 expected)";
    case HeaderFault::kTooLarge: return "the table is too large for the table engine";
    case HeaderFault::kNameTooLong:
      return "not a table file: the name of column " + std::to_string(fault.column) +
             " is longer than 1,023 bytes";
    case HeaderFault::kNameBad:
      return "not a table file: the name of column " + std::to_string(fault.column) +
             " holds a NUL byte";
    case HeaderFault::kText: return msg::kMsgNotTableText;
    case HeaderFault::kXml: return msg::kMsgNotTableXml;
    case HeaderFault::kNone:
    case HeaderFault::kRead: break;
  }
  // Reached for kRead and kNone, and for a piece that the inner switch does not list.
  return "cannot read the file";
}

// The kind of the decoder's fault.
Status fault_status(const table_file::HeaderFault& fault, const table_file::TableHeader& header) {
  using table_file::HeaderFault;
  std::string text = fault_text(fault, header);
  switch (fault.kind) {
    case HeaderFault::kTooLarge: return Status::TooLarge(std::move(text));
    case HeaderFault::kNone:
    case HeaderFault::kRead: return Status::IoError(std::move(text));
    // The remaining kinds concern the bytes themselves, so the file counts as corrupt.
    default: return Status::Corrupt(std::move(text));
  }
}

}  // namespace

const char* type_word(int32_t type) {
  switch (type) {
    case kCategoryColumn: return "category";
    case kIntegerColumn: return "integer";
    case kRealColumn: return "real";
    default: return nullptr;
  }
}

Status read_table_header(Env* env, const char* path, TableHeader* header) {
  *header = TableHeader();
  // Tested before the size and the open, so that a folder gets a refusal of its own instead of a
  // read error.
  if (env->IsDirectory(path)) return Status::Refused("a folder, not a table file");
  if (!env->GetFileSize(path, &header->file_size)) {
    constexpr char kText[] = "cannot read the file (missing or not accessible)";
    // Both cases share one text; only the kind tells a missing file from one that is there but
    // cannot be read.
    return env->PathExists(path) ? Status::IoError(kText) : Status::NotFound(kText);
  }
  OpenFile handle(env, path);
  if (!handle.file.open("r+b")) return Status::IoError("cannot open the file");
  table_file::TableHeader decoded;
  table_file::HeaderFault fault;
  // The list is built on header->names itself, which is why the names have no copying step below.
  table_file::NameList names(&header->names);
  // After a failure the header may be partly filled, with file_size already set, so it counts only
  // when the status is ok.
  if (!table_file::decode_header(&handle.file, &names, &decoded, &fault)) return fault_status(fault, decoded);
  header->file_size = decoded.file_size;
  header->columns = decoded.columns;
  header->rows = decoded.rows;
  // decoded ends with this function, so its array is copied out, one type per column.
  header->types.assign(decoded.types.get(), decoded.types.get() + decoded.columns);
  // load_unchanged() decides from this whether the file needs a scratch copy.
  header->layout = decoded.row_major ? TableLayout::kRowMajor : TableLayout::kColumnMajor;
  header->data_offset = decoded.data_offset;
  header->row_width = decoded.row_width;
  return Status();
}

}  // namespace vandrel::kvt
