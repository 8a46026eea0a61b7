// CSV input as RFC 4180 describes it: fields separated by commas, records
// ended by CR LF or LF (a lone CR also ends one), fields in double quotes
// when they hold commas, quotes ("" inside) or line breaks. Fields are
// taken as their bytes, untrimmed and unconverted, so Shift-JIS texts pass
// through whole. An empty line is a record of one empty field. Every record
// carries the line on which it begins, for the messages of its reader.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;

namespace vandrel::kvt {

struct CsvRecord {
  std::vector<std::string> fields;
  long line = 0;  // counting from 1
};

class CsvReader {
 public:
  // Receives each record as soon as it is complete; returns false to stop.
  using RecordSink = std::function<bool(const CsvRecord&)>;

  explicit CsvReader(RecordSink sink);
  ~CsvReader();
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
  static void on_field(void* data, size_t length, void* self);
  static void on_record_end(int terminator, void* self);
  bool feed_line(std::string_view bytes);
  void deliver();
  void fail(long line, std::string message);

  RecordSink sink_;
  std::unique_ptr<csv_parser> parser_;
  CsvRecord record_;
  long line_ = 1;             // line of the bytes being fed
  long record_line_ = 1;      // line on which the next record begins
  int last_terminator_ = -1;  // the line break that ended the last record
  bool stopped_ = false;
  long error_line_ = 0;
  std::string error_;
};

// Reads the CSV file at `path` (through the platform layer) record by
// record. False with *error ("line N: ..." or why the file cannot be read)
// when the file is malformed or unreadable; false with an empty *error when
// the sink stopped.
bool read_csv_file(const char* path, const CsvReader::RecordSink& sink, std::string* error);

// Appends one field as CSV: in double quotes, with quotes doubled, when it
// holds a comma, a quote, CR or LF, or when it is empty and the record's
// only field (so that the record is not an empty line).
void append_csv_field(std::string* out, std::string_view field, bool only_field);

}  // namespace vandrel::kvt
