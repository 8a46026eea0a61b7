#include "kvt/csv_reader.h"

#include <csv.h>

#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace vandrel::kvt {

namespace {

// No byte counts as white space: fields keep their leading and trailing
// blanks.
int no_space(unsigned char) { return 0; }

}  // namespace

CsvReader::CsvReader(RecordSink sink) : sink_(std::move(sink)), parser_(new csv_parser) {
  csv_init(parser_.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_space_func(parser_.get(), no_space);
}

CsvReader::~CsvReader() { csv_free(parser_.get()); }

void CsvReader::on_field(void* data, size_t length, void* self) {
  auto* reader = static_cast<CsvReader*>(self);
  if (reader->stopped_) return;
  reader->record_.fields.emplace_back(length == 0 ? "" : static_cast<const char*>(data), length);
  reader->last_terminator_ = 0;
}

void CsvReader::on_record_end(int terminator, void* self) {
  auto* reader = static_cast<CsvReader*>(self);
  if (reader->stopped_) return;
  bool empty = reader->record_.fields.empty();
  bool lf_of_crlf = empty && terminator == '\n' && reader->last_terminator_ == '\r';
  if (!lf_of_crlf) {
    // A line break with nothing before it is an empty line: one empty field.
    if (empty) reader->record_.fields.emplace_back();
    reader->deliver();
  }
  reader->last_terminator_ = terminator;
  // Every LF is the last byte fed for its line, so the next record begins
  // on the following line; after a CR it begins where the CR stands.
  reader->record_line_ = terminator == '\n' ? reader->line_ + 1 : reader->line_;
}

void CsvReader::deliver() {
  record_.line = record_line_;
  if (!sink_(record_)) stopped_ = true;
  record_.fields.clear();
}

void CsvReader::fail(long line, std::string message) {
  stopped_ = true;
  error_line_ = line;
  error_ = std::move(message);
}

bool CsvReader::feed(std::string_view bytes) {
  // Fed one line at a time so that every record knows its line.
  while (!bytes.empty()) {
    size_t lf = bytes.find('\n');
    size_t n = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (!feed_line(bytes.substr(0, n))) return false;
    if (lf != std::string_view::npos) ++line_;
    bytes.remove_prefix(n);
  }
  return !stopped_;
}

bool CsvReader::feed_line(std::string_view bytes) {
  if (stopped_) return false;
  size_t used = csv_parse(parser_.get(), bytes.data(), bytes.size(), on_field, on_record_end, this);
  if (used < bytes.size() && !stopped_) {
    if (csv_error(parser_.get()) == CSV_EPARSE) {
      fail(line_, "a double quote inside an unquoted field, or something other than a comma or a "
                  "line break after a closing quote");
    } else {
      fail(line_, "a field too large to read");
    }
  }
  return !stopped_;
}

bool CsvReader::finish() {
  if (stopped_) return false;
  if (csv_fini(parser_.get(), on_field, on_record_end, this) != 0 && !stopped_) {
    fail(record_line_, "a quoted field is not closed before the end of the file");
  }
  return !stopped_;
}

bool read_csv_file(const char* path, const CsvReader::RecordSink& sink, std::string* error) {
  error->clear();
  Env* env = Env::Default();
  int err = 0;
  FileOpenOptions options;
  options.sequential = true;
  int fd = env->OpenFile(path, options, &err);
  if (fd < 0) {
    *error = std::string("cannot open the file (") + std::strerror(err) + ")";
    return false;
  }
  CsvReader reader(sink);
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    int64_t n = env->ReadFile(fd, buffer.data(), static_cast<int64_t>(buffer.size()), &err);
    if (n < 0) {
      *error = std::string("cannot read the file (") + std::strerror(err) + ")";
      ok = false;
      break;
    }
    if (n == 0) {
      ok = reader.finish();
      break;
    }
    if (!reader.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  int close_error = 0;
  env->CloseFile(fd, &close_error);
  if (!ok && error->empty() && !reader.error().empty()) {
    *error = "line " + std::to_string(reader.error_line()) + ": " + reader.error();
  }
  return ok;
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
