#include "datasheet/table_header.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "scratch/VMEM.h"

namespace table_file {

namespace {

constexpr int kCountBytes = 8;

bool refuse(HeaderFault* fault, HeaderFault::Kind kind) {
  fault->kind = kind;
  return false;
}

bool ends_inside(HeaderFault* fault, HeaderPiece piece) {
  fault->piece = piece;
  return refuse(fault, HeaderFault::kEndsInside);
}

// How many of a file's first bytes tell a text from a table file. A table
// file's column count (4 bytes, below 2^24) holds a NUL byte; a table file
// cut to fewer bytes is not taken for a text.
constexpr int64_t kSampleBytes = 512;
constexpr int64_t kLeastTextBytes = 4;

// kText or kXml when the first bytes of the file are a text (no byte below
// 0x20 but tab, line feed and carriage return) or an XML document (a text
// whose first mark, after a UTF-8 byte order mark and blanks, is '<');
// kNone otherwise.
HeaderFault::Kind text_kind(VMEM* file, int64_t size) {
  char sample[kSampleBytes];
  const int64_t n = size < kSampleBytes ? size : kSampleBytes;
  if (n < kLeastTextBytes || !file->seek(0, 0) || !read_exact(file, sample, n)) return HeaderFault::kNone;
  for (int64_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(sample[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return HeaderFault::kNone;
  }
  const std::string_view text(sample, static_cast<size_t>(n));
  size_t first = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  first = text.find_first_not_of(" \t\r\n", first);
  return first != std::string_view::npos && text[first] == '<' ? HeaderFault::kXml : HeaderFault::kText;
}

}  // namespace

bool read_name_line(VMEM* file, int64_t end, int column, char* line, int64_t* length,
                    HeaderFault* fault) {
  fault->column = column;
  const int64_t before = file->tell();
  if (before >= end) return ends_inside(fault, HeaderPiece::kColumnNames);
  if (!file->read_line(line, kNameBytes)) return refuse(fault, HeaderFault::kRead);
  const int64_t consumed = file->tell() - before;
  *length = static_cast<int64_t>(std::strlen(line));
  if (consumed == *length + 1) return true;
  // No line feed consumed: the line was too long, the file ended, or the
  // name holds a NUL byte.
  if (*length == kNameBytes && consumed == kNameBytes) return refuse(fault, HeaderFault::kNameTooLong);
  if (before + consumed >= end && consumed == *length) {
    return ends_inside(fault, HeaderPiece::kColumnNames);
  }
  return refuse(fault, HeaderFault::kNameBad);
}

namespace {

// decode_header without the look at what a refused file is.
bool decode_parts(VMEM* file, HeaderVisitor* visitor, TableHeader* header, HeaderFault* fault) {
  const int64_t size = file_size(file);
  if (size < 0 || !file->seek(0, 0)) return refuse(fault, HeaderFault::kRead);
  header->file_size = size;

  if (size < kCountBytes) return ends_inside(fault, HeaderPiece::kHeader);
  char counts[kCountBytes];
  if (!read_exact(file, counts, kCountBytes)) return refuse(fault, HeaderFault::kRead);
  header->columns = vandrel::decode_int32(counts);
  header->rows = vandrel::decode_int32(counts + 4);
  if (header->columns <= 0) {
    fault->value = header->columns;
    return refuse(fault, HeaderFault::kColumnCount);
  }
  if (header->rows < 0) {
    fault->value = header->rows;
    return refuse(fault, HeaderFault::kRowCount);
  }
  const int columns = header->columns;

  // Types, then at least one line feed per name: both must fit the file
  // before anything is sized from the column count.
  const int64_t types_end = kCountBytes + int64_t{4} * columns;
  if (types_end > size) return ends_inside(fault, HeaderPiece::kColumnTypes);
  if (types_end + columns > size) return ends_inside(fault, HeaderPiece::kColumnNames);
  header->types.reset(vandrel::try_alloc_array<int32_t>(static_cast<size_t>(columns)));
  std::unique_ptr<char, vandrel::FreeBuffer> raw(
      static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(columns) * 4)));
  if (header->types == nullptr || raw == nullptr) return refuse(fault, HeaderFault::kTooLarge);
  if (!read_exact(file, raw.get(), int64_t{4} * columns)) return refuse(fault, HeaderFault::kRead);
  header->row_width = 0;
  for (int j = 0; j < columns; ++j) {
    const int32_t type = vandrel::decode_int32(raw.get() + 4 * j);
    if (type != kCategoryColumn && type != kIntegerColumn && type != kRealColumn) {
      fault->column = j;
      fault->value = type;
      return refuse(fault, HeaderFault::kColumnType);
    }
    header->types.get()[j] = type;
    header->row_width += cell_width(type);
  }
  raw.reset();
  if (header->row_width > INT32_MAX || !visitor->on_types(*header)) {
    return refuse(fault, HeaderFault::kTooLarge);
  }

  char line[kNameBytes + 1];
  for (int j = 0; j < columns; ++j) {
    int64_t length = 0;
    if (!read_name_line(file, size, j, line, &length, fault)) return false;
    if (!visitor->on_name(j, line, length)) return refuse(fault, HeaderFault::kTooLarge);
  }

  // The layout marker, or the first data bytes of a column-major file.
  const int64_t marker_at = file->tell();
  char marker[kMarkerBytes + 1];
  file->read_line(marker, kMarkerBytes);
  const bool variant = std::strcmp(marker, kRowMarkerVariant) == 0;
  header->row_major = variant || std::strcmp(marker, kRowMarker) == 0;
  if (variant) {
    char skipped[2];
    file->read_line(skipped, 1);
  } else if (!header->row_major && !file->seek(marker_at, 0)) {
    return refuse(fault, HeaderFault::kRead);
  }
  header->data_offset = file->tell();
  if (header->data_offset < 0 || header->data_end() > size) {
    return ends_inside(fault, HeaderPiece::kRows);
  }
  return true;
}

}  // namespace

bool decode_header(VMEM* file, HeaderVisitor* visitor, TableHeader* header, HeaderFault* fault) {
  *fault = HeaderFault();
  if (decode_parts(file, visitor, header, fault)) return true;
  if (fault->kind != HeaderFault::kRead && fault->kind != HeaderFault::kTooLarge) {
    const HeaderFault::Kind looks = text_kind(file, header->file_size);
    if (looks != HeaderFault::kNone) fault->kind = looks;
  }
  return false;
}

vandrel::Status header_fault_status(const HeaderFault& fault, const char* path) {
  using vandrel::Status;
  switch (fault.kind) {
    case HeaderFault::kEndsInside: {
      const char* piece = msg::kPieceHeader;
      if (fault.piece == HeaderPiece::kColumnTypes) piece = msg::kPieceColumnTypes;
      if (fault.piece == HeaderPiece::kColumnNames) piece = msg::kPieceColumnNames;
      if (fault.piece == HeaderPiece::kRows) piece = msg::kPieceRows;
      return Status::Corrupt(format_text(msg::kMsgTableEndsInside, path, piece));
    }
    case HeaderFault::kColumnCount:
      return Status::Corrupt(format_text(msg::kMsgTableColumnCount, path, fault.value));
    case HeaderFault::kRowCount: return Status::Corrupt(format_text(msg::kMsgTableRowCount, path, fault.value));
    case HeaderFault::kColumnType:
      return Status::Corrupt(format_text(msg::kMsgTableColumnType, path, fault.column + 1, fault.value));
    case HeaderFault::kTooLarge: return Status::TooLarge(format_text(msg::kMsgTableTooLarge, path));
    case HeaderFault::kNameTooLong:
      return Status::Corrupt(format_text(msg::kMsgTableNameTooLong, path, fault.column + 1));
    case HeaderFault::kNameBad: return Status::Corrupt(format_text(msg::kMsgTableNameBad, path, fault.column + 1));
    case HeaderFault::kText: return Status::Corrupt(std::string(path) + ": " + msg::kMsgNotTableText);
    case HeaderFault::kXml: return Status::Corrupt(std::string(path) + ": " + msg::kMsgNotTableXml);
    case HeaderFault::kNone:
    case HeaderFault::kRead: break;
  }
  return Status::IoError(format_text(msg::kMsgTableRead, path));
}

}  // namespace table_file
