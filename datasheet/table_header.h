// The head of a table file: column count, row count, column types, name
// lines and the layout marker, with where the data section begins. One
// decoder serves the table engine's load and every tool that only looks at
// a file; the layout is documented in datasheet/table_file_format.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/status.h"
#include "platform/env.h"

class VMEM;

namespace table_file {

// A name line holds at most 1,023 bytes before its line feed.
inline constexpr int kNameBytes = 1024;
inline constexpr int kMarkerBytes = 16;
inline constexpr char kRowMarker[] = "kvr2005rowformat";
// Older writers put this marker and one further byte of any value.
inline constexpr char kRowMarkerVariant[] = "kvr2005rowformar";

struct TableHeader {
  int64_t file_size = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  std::unique_ptr<int32_t, vandrel::FreeBuffer> types;  // `columns` entries
  int64_t row_width = 0;                       // W: the sum of the cell widths
  bool row_major = false;                      // the marker is there
  int64_t data_offset = 0;                     // where the data section begins
  int64_t data_end() const { return data_offset + int64_t{rows} * row_width; }
};

// The part of the file that ends too early.
enum class HeaderPiece { kHeader, kColumnTypes, kColumnNames, kRows };

// What is wrong with a file's head.
struct HeaderFault {
  enum Kind {
    kNone,
    kRead,         // the file cannot be read
    kEndsInside,   // `piece` does not fit in the file
    kColumnCount,  // `value`: not positive
    kRowCount,     // `value`: negative
    kColumnType,   // column `column` (from 0) has type `value`
    kTooLarge,     // the row width does not fit in 32 bits, or no memory
    kNameTooLong,  // column `column`: no line feed within 1,024 bytes
    kNameBad,      // column `column`: the name holds a NUL byte
    // No table file at all, by its first bytes (each table file has a NUL
    // byte among its first twelve): a text, such as a CSV file, or an XML
    // document, such as a PMML file.
    kText,
    kXml,
  };
  Kind kind = kNone;
  HeaderPiece piece = HeaderPiece::kHeader;
  int column = 0;
  int32_t value = 0;
};

// Receives what the decoder finds, in file order.
class HeaderVisitor {
 public:
  virtual ~HeaderVisitor() = default;
  // Counts and types are decoded and checked; false when they cannot be
  // held (the fault is then kTooLarge).
  virtual bool on_types(const TableHeader& header) {
    (void)header;
    return true;
  }
  // The name of column `column`, `length` bytes without its line feed;
  // false when it cannot be held (kTooLarge).
  virtual bool on_name(int column, const char* name, int64_t length) = 0;
};

// The visitor that keeps every column name in a list.
class NameList : public HeaderVisitor {
 public:
  explicit NameList(std::vector<std::string>* names) : names_(names) {}
  bool on_name(int column, const char* name, int64_t length) override {
    (void)column;
    names_->emplace_back(name, static_cast<size_t>(length));
    return true;
  }

 private:
  std::vector<std::string>* names_;
};

// Decodes the head of the table file open in `file` (read from its start).
// Every count is checked against the file's size before anything is sized
// from it. On true `file` stands at the data section; on false *fault says
// what is wrong: kText or kXml for a file that looks like one, whatever
// part of the head does not fit.
bool decode_header(VMEM* file, HeaderVisitor* visitor, TableHeader* header, HeaderFault* fault);

// Reads one name line at the file's position, `end` being the file's size:
// the name in `line` (kNameBytes + 1 bytes), its length in *length. False
// with *fault (kRead, kEndsInside, kNameTooLong or kNameBad) for column
// `column` otherwise.
bool read_name_line(VMEM* file, int64_t end, int column, char* line, int64_t* length,
                    HeaderFault* fault);

// What a look at a table file finds: its head, its column names and each
// column's number of categories (0 for a number column).
struct TableFacts {
  TableHeader header;
  std::vector<std::string> names;
  std::vector<int32_t> category_counts;
};

// Reads the head and the category section of the table file at `path`,
// checked as load_file checks them, and every category cell of the data
// section against its column's count, in one pass over the data section
// read a slice at a time, through `env`. The file is only read: no sheet is
// made, no row or category text is kept and no scratch file is made. On a fault, the
// status load_file would give (its text names the file) and empty facts.
vandrel::Status describe_file(vandrel::Env* env, const char* path, TableFacts* facts);

// The table engine's status for a fault: kIoError for kRead, kTooLarge for
// kTooLarge, kCorrupt for the rest, with the text for sLoadError
// (Shift-JIS).
vandrel::Status header_fault_status(const HeaderFault& fault, const char* path);

}  // namespace table_file
