// CSV input as RFC 4180 describes it: fields separated by commas, records
// ended by CR LF or LF (a lone CR also ends one), fields in double quotes
// when they hold commas, quotes ("" inside) or line breaks. Fields are
// taken as their bytes, untrimmed and unconverted, so Shift-JIS texts pass
// through whole. An empty line is a record of one empty field. Every record
// carries the line on which it begins, for the messages of its reader.
//
// A reader of our own: Debian's CSV library has no build for the Windows
// cross toolchain that makes kvt.exe, trims blanks unless told otherwise and
// cannot say on which line a record begins.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/env.h"

namespace vandrel::kvt {

struct CsvRecord {
  std::vector<std::string> fields;
  long line = 0;  // counting from 1
};

class CsvReader {
 public:
  // Receives each record as soon as it is complete; returns false to stop.
  using RecordSink = std::function<bool(const CsvRecord&)>;

  // Fields beyond this size are refused rather than held in memory.
  static constexpr size_t kDefaultMaxField = size_t{1} << 20;

  explicit CsvReader(RecordSink sink, size_t max_field = kDefaultMaxField);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next bytes of the input, in any pieces. False once the input is
  // malformed (error() says how) or the sink has stopped.
  bool feed(std::string_view bytes);
  // The end of the input: delivers a last record that lacks its line break.
  bool finish();

  // After a false from feed or finish: the line and what is wrong; empty
  // when the sink stopped the reading.
  long error_line() const { return error_line_; }
  const std::string& error() const { return error_; }

 private:
  enum class State {
    kRecordStart,    // nothing of the record yet
    kFieldStart,     // after a comma
    kUnquoted,       // inside a field without quotes
    kQuoted,         // inside a quoted field
    kQuoteInQuoted,  // a quote inside a quoted field: doubled, or the end
    kAfterCR,        // a CR ended the record; an LF may follow
  };

  bool step(char c);
  void end_field();
  void end_record(char terminator);
  void fail(long line, std::string message);

  RecordSink sink_;
  size_t max_field_;
  State state_ = State::kRecordStart;
  CsvRecord record_;
  std::string field_;
  long line_ = 1;         // line of the byte being read
  bool stopped_ = false;
  long error_line_ = 0;
  std::string error_;
};

// Reads the CSV file at `path` (through the platform layer) record by
// record. Corrupt ("line N: ...") when the file is malformed; not found or
// an I/O error (why the file cannot be read) when it cannot be read; ok
// when the sink stopped (it knows why).
Status read_csv_file(Env* env, const char* path, const CsvReader::RecordSink& sink);

// Appends one field as CSV: in double quotes, with quotes doubled, when it
// holds a comma, a quote, CR or LF, or when it is empty and the record's
// only field (so that the record is not an empty line).
void append_csv_field(std::string* out, std::string_view field, bool only_field);

}  // namespace vandrel::kvt
