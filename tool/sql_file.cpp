#include "tool/sql_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/messages.h"
#include "common/replacing_file.h"
#include "platform/env.h"

namespace vandrel {

SqlFileStream::SqlFileStream(Env* env, const char* path, SqlFileText text)
    : env_(env), path_(path != nullptr ? path : ""), text_(text), encoder_(text.encoding) {}

SqlFileStream::~SqlFileStream() { abandon(); }

SqlFileStatus SqlFileStream::open() {
  if (path_.empty()) return SqlFileStatus::kCannotOpen;
  file_ = std::make_unique<ReplacingFile>(env_);
  if (!file_->open(path_.c_str(), ReplacingFile::Mode::kText)) {
    open_error_ = file_->error();
    file_.reset();
    return SqlFileStatus::kCannotOpen;
  }
  failed_ = false;
  encode_failed_ = false;
  non_ascii_ = false;
  head_written_ = false;
  head_bytes_ = 0;
  encoder_ = SqlTextEncoder(text_.encoding);
  return SqlFileStatus::kWritten;
}

void SqlFileStream::write(std::string_view text) {
  if (file_ == nullptr || failed_) return;
  if (!non_ascii_) non_ascii_ = vandrel::holds_non_ascii(text);
  std::string_view bytes;
  if (!encoder_.encode(text, &bytes)) {
    failed_ = encode_failed_ = true;
    return;
  }
  failed_ = !file_->write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool SqlFileStream::put_head() {
  // A UTF-8 file's texts need no word to the client.
  if (!non_ascii_ || text_.non_ascii_head.empty() || text_.encoding != SqlEncoding::kShiftJis || file_->writes_through() || file_->new_path().empty()) {
    return true;
  }
  auto headed = std::make_unique<ReplacingFile>(env_);
  if (!headed->open(path_.c_str(), ReplacingFile::Mode::kText) ||
      !headed->write(text_.non_ascii_head.data(), static_cast<int64_t>(text_.non_ascii_head.size()))) {
    return false;
  }
  head_bytes_ = headed->position();
  if (!headed->write_copy_of(*file_)) return false;
  // The text without its head goes away with its writer.
  file_ = std::move(headed);
  head_written_ = true;
  return true;
}

int64_t SqlFileStream::position() const { return file_ != nullptr ? file_->position() : 0; }

SqlFileStatus SqlFileStream::commit() {
  if (file_ == nullptr) return SqlFileStatus::kCannotOpen;
  // A text that ends inside a character has no UTF-8 form.
  if (!failed_ && !encoder_.complete()) failed_ = encode_failed_ = true;
  if (encode_failed_) {
    file_.reset();
    return SqlFileStatus::kCannotEncode;
  }
  if (!failed_ && !put_head()) failed_ = true;
  const bool ok = !failed_ && file_->commit();
  // What went through a device or a pipe is not there to be read back.
  if (ok && !file_->writes_through()) committed_ = file_->target();
  // Uncommitted, the writer takes its new file away with it.
  file_.reset();
  return ok ? SqlFileStatus::kWritten : SqlFileStatus::kCannotWrite;
}

void SqlFileStream::abandon() { file_.reset(); }

bool SqlFileStream::keeps_text() const { return env_->KindOf(path_.c_str()) != FileKind::kOther; }

bool SqlFileStream::read_back(int64_t from, int64_t to, int64_t size,
                              const std::function<void(std::string_view)>& put, const CopyPart& copy) {
  constexpr int64_t kPiece = int64_t{1} << 20;
  Env* env = env_;
  if (committed_.empty() || from < 0 || from > to || to > size) return false;
  // Positions are those of the text as written, after the head line.
  from += head_bytes_;
  to += head_bytes_;
  size += head_bytes_;
  // One descriptor for the whole read: the text comes from one file even
  // if another is renamed over the path meanwhile.
  int error = 0;
  int fd = env->OpenFile(committed_.c_str(), FileOpenOptions{}, &error);
  if (fd < 0) return false;
  const auto close_file = [env](const int* descriptor) {
    int ignored = 0;
    env->CloseFile(*descriptor, &ignored);
  };
  const std::unique_ptr<const int, decltype(close_file)> closer(&fd, close_file);
  if (env->SeekFile(fd, 0, 2, &error) != size) return false;
  const std::string line_end = env->TextLineEnd();
  // Where the file's line ends are line feeds, its bytes are the text as
  // it stands: they may go straight to where the text goes.
  if (line_end == "\n" && copy && from < to) from += std::max<int64_t>(0, copy(fd, from, to - from));
  // A line end cut by a piece's edge waits for the next piece.
  const int64_t carry = static_cast<int64_t>(line_end.size()) - 1;
  std::unique_ptr<char, FreeBuffer> piece;
  if (from < to) {
    piece.reset(static_cast<char*>(try_alloc(static_cast<size_t>(kPiece + carry))));
    if (piece == nullptr) return false;
  }
  int64_t held = 0;  // bytes at the start of the piece kept from the last one
  while (from < to) {
    const int64_t wanted = std::min(kPiece, to - from);
    const int64_t got = env->ReadDescriptorAt(fd, from, piece.get() + held, wanted, &error);
    if (got <= 0) return false;
    from += got;
    int64_t length = held + got;
    if (line_end == "\n") {
      put(std::string_view(piece.get(), static_cast<size_t>(length)));
      continue;
    }
    // Each line end goes back to one line feed: the file got exactly one
    // line end for each line feed of the text.
    char* p = piece.get();
    int64_t out = 0;
    int64_t keep = 0;
    for (int64_t i = 0; i < length;) {
      const size_t seen = std::min(line_end.size(), static_cast<size_t>(length - i));
      if (line_end.compare(0, seen, p + i, seen) == 0) {
        if (seen == line_end.size()) {
          p[out++] = '\n';
          i += static_cast<int64_t>(seen);
          continue;
        }
        if (from < to) {
          keep = length - i;
          break;
        }
      }
      p[out++] = p[i++];
    }
    put(std::string_view(p, static_cast<size_t>(out)));
    std::memmove(p, p + length - keep, static_cast<size_t>(keep));
    held = keep;
  }
  return true;
}

void SqlConsoleCopy::write_text(std::string_view text) {
  if (!as_is()) {
    out_.write(text);
    return;
  }
  std::string_view bytes;
  // A text the file could not take never reaches the console.
  if (encoder_.encode(text, &bytes)) out_.write_as_is(bytes);
}

void SqlConsoleCopy::write_file_bytes(std::string_view bytes) {
  if (as_is()) {
    out_.write_as_is(bytes);
  } else {
    out_.write(bytes);
  }
}

int64_t SqlConsoleCopy::write_file_part(int fd, int64_t offset, int64_t n) {
  return out_.write_file_part(fd, offset, n, as_is());
}

void warn_when_texts_unmarked(const SqlFileStream& file, const sql::Dialect& dialect, const char* sql_path) {
  const std::string_view line = non_ascii_head(file.encoding(), dialect);
  if (!file.holds_non_ascii() || line.empty() || !file.head().empty()) return;
  const std::string shown(line.substr(0, line.find('\n')));
  console_err().print(msg::kMsgWarnUnmarkedTexts, sql_path != nullptr ? sql_path : "", shown.c_str());
}

SqlFileStatus write_file_whole(Env* env, const char* path, std::string_view text) {
  return write_file_whole(env, path, std::initializer_list<std::string_view>{text});
}

SqlFileStatus write_file_whole(Env* env, const char* path, std::initializer_list<std::string_view> pieces) {
  SqlFileStream file(env, path);
  const SqlFileStatus opened = file.open();
  if (opened != SqlFileStatus::kWritten) return opened;
  for (std::string_view piece : pieces) file.write(piece);
  return file.commit();
}

}  // namespace vandrel
