// Writing the SQL file whole or not at all, in text mode, through a
// ReplacingFile (common/replacing_file.h): a reader of the path sees either
// the earlier file or the complete new one.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/replacing_file.h"
#include "tool/sql_encoding.h"

namespace vandrel {

enum class SqlFileStatus {
  kWritten,
  kCannotOpen,   // no new file can be made, or the target may not be written
  kCannotWrite,  // made, but writing, flushing or the rename failed
  kCannotEncode,  // a text for a UTF-8 file holds a byte that is no Shift-JIS
};

// How the SQL file holds its texts, which are given in Shift-JIS: the
// encoding, and the line a Shift-JIS file begins with when it holds a byte
// outside ASCII (non_ascii_head in sql_encoding.h; empty: none).
struct SqlFileText {
  SqlEncoding encoding = SqlEncoding::kShiftJis;
  std::string_view non_ascii_head;
};

// The SQL file written in pieces as its text is made, so that a large text
// is never held whole: open() makes the new file beside the target,
// write() adds to it (gathered into large writes), commit() flushes it to
// the device and renames it over the target. Until commit() succeeds the
// target is untouched; a stream that fails or is dropped before then
// removes its new file.
class SqlFileStream {
 public:
  // Every file call goes through `env`.
  SqlFileStream(Env* env, const char* path, SqlFileText text = {});
  ~SqlFileStream();
  SqlFileStream(const SqlFileStream&) = delete;
  SqlFileStream& operator=(const SqlFileStream&) = delete;

  // kWritten when the new file is made; otherwise open_error() says why.
  SqlFileStatus open();
  // The C library's error number of a failed open() (0 when it has none).
  int open_error() const { return open_error_; }
  // Writes a Shift-JIS text in the file's encoding. A failed write is kept
  // and reported by commit(); later writes are dropped. Nothing happens
  // before a successful open().
  void write(std::string_view text);
  // Bytes of the file so far, line ends as the file holds them (0 before
  // open()), the head line not counted: the positions of write_again and
  // read_back.
  int64_t position() const;
  // Appends again what the file holds between two positions. A failure is
  // kept like a failed write.
  void write_again(int64_t from, int64_t to) {
    if (file_ == nullptr || failed_) return;
    failed_ = !file_->write_again(from, to);
  }
  // kWritten when the target now holds every byte written (after the head
  // line, when the text holds a byte outside ASCII and the file can be
  // given a beginning: not a device or a pipe, nor a file written in
  // place); otherwise the new file is gone and the result says why.
  SqlFileStatus commit();
  // Whether some text written holds a byte outside ASCII.
  bool holds_non_ascii() const { return non_ascii_; }
  // The head line the committed file begins with; empty when it has none.
  std::string_view head() const { return head_written_ ? text_.non_ascii_head : std::string_view(); }
  SqlEncoding encoding() const { return encoder_.encoding(); }
  // Removes the new file; the target stays as it was.
  void abandon();
  // Whether the path names a file that keeps what is written, so that
  // write_again and read_back can read it; false for a device or a pipe,
  // which the bytes only go through (common/replacing_file.h).
  bool keeps_text() const;

  // Writes `n` bytes of the open file `fd` from `offset` straight to where
  // the text goes; the bytes it took care of (0 when it cannot).
  using CopyPart = std::function<int64_t(int fd, int64_t offset, int64_t n)>;

  // After a successful commit(): hands `put` the text between two
  // positions of the file as written, read back from the file, with the
  // platform's line ends turned into line feeds again, in pieces of at
  // most a megabyte. Where those line ends are line feeds, `copy` (when
  // given) is offered the file's bytes first, and only what it leaves is
  // read and handed to `put`. Nothing is handed over, and false comes
  // back, when the file is no longer `size` bytes long (replaced
  // meanwhile) or cannot be opened; false after a beginning when a later
  // read fails.
  bool read_back(int64_t from, int64_t to, int64_t size, const std::function<void(std::string_view)>& put,
                 const CopyPart& copy = {});

 private:
  // Makes the new file again with the head line first; false when that
  // failed (true, and no head, where the file cannot be given one).
  bool put_head();

  Env* env_;
  std::string path_;
  SqlFileText text_;
  SqlTextEncoder encoder_;
  bool non_ascii_ = false;
  bool encode_failed_ = false;
  bool head_written_ = false;
  int64_t head_bytes_ = 0;  // bytes of the head line in the committed file
  std::string committed_;  // the file that commit() replaced
  std::unique_ptr<ReplacingFile> file_;  // while a new file is open
  bool failed_ = false;
  int open_error_ = 0;
};

// The console's copy of the SQL file, in the file's encoding: a Shift-JIS
// file's text as the console shows Shift-JIS (converted on a UTF-8
// terminal), a UTF-8 file's bytes as they are.
class SqlConsoleCopy {
 public:
  SqlConsoleCopy(ConsoleWriter& out, SqlEncoding encoding) : out_(out), encoder_(encoding) {}
  // A text as it is made (Shift-JIS): a banner, the guard, the statement.
  void write_text(std::string_view text);
  // Bytes as the file holds them (read back from it).
  void write_file_bytes(std::string_view bytes);
  // ConsoleWriter::write_file_part for the file's bytes.
  int64_t write_file_part(int fd, int64_t offset, int64_t n);

 private:
  bool as_is() const { return encoder_.encoding() != SqlEncoding::kShiftJis; }
  ConsoleWriter& out_;
  SqlTextEncoder encoder_;
};

// The warning, on standard error, that the SQL file `sql_path` of
// `dialect` holds Shift-JIS texts without the line that tells its client
// so (the bare statement of --select-only, a device or a pipe).
void warn_when_texts_unmarked(const SqlFileStream& file, const sql::Dialect& dialect, const char* sql_path);

// On any failure the new file is removed and the target is untouched.
SqlFileStatus write_file_whole(Env* env, const char* path, std::string_view text);
// The same for a text given as pieces, written one after another (a large
// statement is not copied once more just to be joined to its guard).
SqlFileStatus write_file_whole(Env* env, const char* path, std::initializer_list<std::string_view> pieces);

}  // namespace vandrel
