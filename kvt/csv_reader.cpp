/*
 * Turns a stream of bytes into CSV records with a state machine that keeps its state between
 * calls, so a piece may end anywhere, even inside a CR LF or a doubled quote. feed passes each
 * byte to step; finished fields move from field_ into record_, and a finished record goes to the
 * sink. Malformed input and a sink that returns false both set stopped_, which ends the parsing; a
 * nonempty error text marks the first case. finish must follow the last feed, or an unterminated
 * last record is lost.
 */
#include "kvt/csv_reader.h"

#include <cstring>
#include <memory>

#include "common/file_pieces.h"

namespace vandrel::kvt {

CsvReader::CsvReader(RecordSink sink, size_t max_field)
    : sink_(std::move(sink)), max_field_(max_field) {
  record_.line = 1;
}

void CsvReader::fail(long line, std::string message) {
  stopped_ = true;
  error_line_ = line;
  error_ = std::move(message);
}

void CsvReader::end_field() {
  record_.fields.push_back(std::move(field_));
  // A moved-from string has unspecified contents, and the next field must start empty.
  field_.clear();
}

void CsvReader::end_record(char terminator) {
  end_field();
  // The record is lent for this call and cleared right after it, so a sink copies what it keeps.
  if (!sink_(record_)) stopped_ = true;
  record_.fields.clear();
  if (terminator == '\n') {
    ++line_;
    state_ = State::kRecordStart;
  } else {
    state_ = State::kAfterCR;
  }
  record_.line = line_;
}

bool CsvReader::step(char c) {
  switch (state_) {
    case State::kAfterCR:
      state_ = State::kRecordStart;
      if (c == '\n') {
        // The record already went out at the CR; its LF only moves the line count.
        ++line_;
        record_.line = line_;
        return true;
      }
      [[fallthrough]];
    case State::kRecordStart:
    case State::kFieldStart:
      if (c == '"') {
        state_ = State::kQuoted;
        return true;
      }
      // The byte is handled below as field content, so a comma here ends an empty field: a,,b has
      // three fields.
      state_ = State::kUnquoted;
      [[fallthrough]];
    case State::kUnquoted:
      if (c == ',') {
        end_field();
        state_ = State::kFieldStart;
      } else if (c == '\n' || c == '\r') {
        end_record(c);
      } else if (c == '"') {
        fail(line_, "a double quote inside an unquoted field (quote the whole field and double "
                    "the quote)");
      } else {
        field_.push_back(c);
      }
      break;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteInQuoted;
      } else {
        field_.push_back(c);
        if (c == '\n') ++line_;
      }
      break;
    case State::kQuoteInQuoted:
      // In "a""b" the second quote leads to this state and the third is stored, giving a"b.
      if (c == '"') {
        field_.push_back(c);
        state_ = State::kQuoted;
      } else if (c == ',') {
        end_field();
        state_ = State::kFieldStart;
      } else if (c == '\n' || c == '\r') {
        end_record(c);
      } else {
        fail(line_, "something other than a comma or a line break after a closing quote");
      }
      break;
  }
  if (field_.size() > max_field_) {
    fail(record_.line, "a field longer than " + std::to_string(max_field_) + " bytes");
  }
  return !stopped_;
}

bool CsvReader::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (stopped_ || !step(c)) return false;
  }
  return !stopped_;
}

bool CsvReader::finish() {
  if (stopped_) return false;
  switch (state_) {
    case State::kRecordStart:
    case State::kAfterCR:
      break;  // the last record had its line break
    case State::kQuoted:
      fail(record_.line, "a quoted field is not closed before the end of the file");
      break;
    // A last line a, arrives here after its comma and still gets its second, empty field.
    default:
      end_field();
      if (!sink_(record_)) stopped_ = true;
      record_.fields.clear();
      state_ = State::kRecordStart;
      break;
  }
  return !stopped_;
}

Status read_csv_file(Env* env, const char* path, const CsvReader::RecordSink& sink) {
  CsvReader reader(sink);
  const Status read = read_file_in_pieces(
      env, path, [&](std::string_view piece, bool last) { return last ? reader.finish() : reader.feed(piece); });
  if (!read.ok()) return read;
  // Without an error text the sink ended the reading, which counts as success.
  if (!reader.error().empty()) {
    return Status::Corrupt("line " + std::to_string(reader.error_line()) + ": " + reader.error());
  }
  return Status();
}

void append_csv_field(std::string* out, std::string_view field, bool only_field) {
  bool quote = (field.empty() && only_field) || field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace vandrel::kvt
