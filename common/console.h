// Text on the console. The system's texts are Shift-JIS (code page 932)
// bytes; a terminal whose locale shows UTF-8 gets them converted to UTF-8 as
// they are printed, so that its user can read them. Output that goes to a
// file or a pipe keeps the bytes exactly as they are. VANDREL_CONSOLE=utf-8
// or =cp932 forces either way for both streams. Only the console is ever
// converted: the SQL file, table files and the diagnostic log never are.
//
// Every print of the vandrel and kvt commands goes through console_out() or
// console_err(); a text that cannot be written (a full disk, a closed pipe)
// is remembered, and the command ends with finish_console().
#pragma once

#include "common/format_text.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace vandrel {

class Env;

class ConsoleWriter {
 public:
  // Writes to `file`, converting Shift-JIS to UTF-8 when `convert` is set
  // and this build can convert (console_can_convert()).
  // `stream`: the platform's number of the stream `file` writes to (1
  // standard output, 2 standard error), -1 for any other file.
  // `env` copies files straight to the stream (write_file_part); without
  // one the caller writes every byte itself.
  ConsoleWriter(std::FILE* file, bool convert, int stream = -1, Env* env = nullptr);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Writes a Shift-JIS text. A double-byte character cut between two calls
  // is converted whole; a byte that is not Shift-JIS is written as it is.
  void write(std::string_view text);
  // printf-style: the format is a Shift-JIS text, converted like write();
  // the arguments are written as given (paths and names from the command
  // line are already in the user's own character set). The compiler checks
  // every format against its arguments.
  VANDREL_PRINTF_FORMAT(2, 3) void print(const char* format, ...);
  // The text print() would write, without writing it: for a message made
  // where a failure is found and written later (write_as_is), byte for
  // byte as print() would have written it then.
  VANDREL_PRINTF_FORMAT(2, 3) std::string shown(const char* format, ...);
  // A Shift-JIS text as write() would write it, without writing it.
  std::string shown_text(std::string_view text);

  // Writes bytes that are no Shift-JIS text (a UTF-8 copy of the SQL
  // file) as they are, whether or not the stream converts.
  void write_as_is(std::string_view bytes);

  // Writes n bytes of the open file `fd` from `offset` as they stand,
  // straight from the file to the stream where the platform allows it
  // (Env::CopyFileToStream): only for a text that is not converted (or
  // that is written `as_is`), on standard output or error. What was
  // written before is flushed first. The bytes so taken care of; the
  // caller writes the rest itself (all of it when this gives 0). A failure
  // to write is kept like that of write().
  int64_t write_file_part(int fd, int64_t offset, int64_t n, bool as_is = false);

  // Flushes the file; false when any text since the writer was made (or
  // since reset()) could not be written.
  bool flush();
  bool failed() const { return failed_; }
  bool converts() const { return converter_ != nullptr; }

  // Starts over on the same file (forgets an earlier failure).
  void reset(bool convert);
  void set_env(Env* env) { env_ = env; }

 private:
  void put(const char* data, size_t n);
  std::string converted(std::string_view text);
  std::string shown_v(const char* format, va_list args);

  std::FILE* file_;
  int stream_;
  Env* env_;
  void* converter_ = nullptr;  // the iconv descriptor, when converting
  std::string pending_;        // the lead byte of a character cut by a call
  bool failed_ = false;
};

// Whether this build converts at all (the platform's C library has iconv).
bool console_can_convert();

// The writers of standard output and standard error, made on first use.
ConsoleWriter& console_out();
ConsoleWriter& console_err();

// Starts a command's console output: decides for each stream whether it is
// converted (VANDREL_CONSOLE, else a terminal that shows UTF-8), forgets
// earlier failures, and keeps the program running when a pipe reader goes
// away so that it can report the failed write. Both writers reach the
// system through `env` from then on.
void begin_console(Env* env);

// Ends a command's console output: flushes both streams. When some text
// could not be written, writes `message` (Shift-JIS) on standard error and
// returns 1 in place of a success status; otherwise returns `status`.
int finish_console(int status, const char* message);

// Whether the command line's texts are UTF-8 (a name typed there is then
// converted before it is written beside Shift-JIS texts): as
// VANDREL_CONSOLE forces (utf-8 or cp932), else as the user's locale says,
// terminal or none (Env::CommandLineIsUtf8).
bool command_line_is_utf8(Env* env);

// `text` (Shift-JIS) as standard error shows it: converted or unchanged.
// For messages that leave the program some other way (a fatal end).
std::string console_error_text(std::string_view text);

}  // namespace vandrel
