#include "tool/sql_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/replacing_file.h"
#include "platform/env.h"

namespace vandrel {

SqlFileStream::SqlFileStream(Env* env, const char* path) : env_(env), path_(path != nullptr ? path : "") {}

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
  return SqlFileStatus::kWritten;
}

void SqlFileStream::write(std::string_view text) {
  if (file_ == nullptr || failed_) return;
  failed_ = !file_->write(text.data(), static_cast<int64_t>(text.size()));
}

int64_t SqlFileStream::position() const { return file_ != nullptr ? file_->position() : 0; }

SqlFileStatus SqlFileStream::commit() {
  if (file_ == nullptr) return SqlFileStatus::kCannotOpen;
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
