#include "tool/sql_file.h"

#include <cerrno>
#include <string>

#include "platform/env.h"

namespace vandrel {
namespace {

// How many names beside the target are tried when earlier ones exist (left
// by a run that was killed, or held by another run).
constexpr int kNameAttempts = 100;

// The most bytes handed to one write: a statement of hundreds of megabytes
// in one request is several times slower to copy into the file cache than
// the same bytes in pieces of a megabyte; small pieces are gathered up to
// this size first.
constexpr size_t kWritePiece = size_t{1} << 20;

bool write_all(Env* env, int fd, std::string_view text) {
  while (!text.empty()) {
    int error = 0;
    const size_t piece = text.size() < kWritePiece ? text.size() : kWritePiece;
    int64_t n = env->WriteFile(fd, text.data(), static_cast<int64_t>(piece), &error);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

SqlFileStream::SqlFileStream(const char* path) : path_(path != nullptr ? path : "") {}

SqlFileStream::~SqlFileStream() { abandon(); }

SqlFileStatus SqlFileStream::open() {
  if (path_.empty()) return SqlFileStatus::kCannotOpen;
  Env* env = Env::Default();
  FileOpenOptions options;
  options.write = true;
  options.create = true;
  options.exclusive = true;
  options.text = true;
  for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
    fresh_ = path_ + ".new" + (attempt == 0 ? "" : std::to_string(attempt));
    int error = 0;
    fd_ = env->OpenFile(fresh_.c_str(), options, &error);
    if (fd_ < 0 && error != EEXIST) return SqlFileStatus::kCannotOpen;
  }
  if (fd_ < 0) return SqlFileStatus::kCannotOpen;
  buffer_.reserve(kWritePiece);
  return SqlFileStatus::kWritten;
}

bool SqlFileStream::flush() {
  if (!failed_ && !buffer_.empty()) failed_ = !write_all(Env::Default(), fd_, buffer_);
  buffer_.clear();
  return !failed_;
}

void SqlFileStream::write(std::string_view text) {
  if (fd_ < 0 || failed_) return;
  if (text.size() > kWritePiece - buffer_.size()) {
    if (!flush()) return;
    if (text.size() >= kWritePiece) {
      failed_ = !write_all(Env::Default(), fd_, text);
      return;
    }
  }
  buffer_.append(text);
}

SqlFileStatus SqlFileStream::commit() {
  if (fd_ < 0) return SqlFileStatus::kCannotOpen;
  Env* env = Env::Default();
  bool ok = flush() && env->SyncFile(fd_);
  int error = 0;
  ok = env->CloseFile(fd_, &error) && ok;
  fd_ = -1;
  ok = ok && env->RenameFile(fresh_.c_str(), path_.c_str());
  if (!ok) {
    env->RemoveFile(fresh_.c_str());
    return SqlFileStatus::kCannotWrite;
  }
  fresh_.clear();
  return SqlFileStatus::kWritten;
}

void SqlFileStream::abandon() {
  if (fd_ < 0) return;
  Env* env = Env::Default();
  int error = 0;
  env->CloseFile(fd_, &error);
  fd_ = -1;
  env->RemoveFile(fresh_.c_str());
}

SqlFileStatus write_file_whole(const char* path, std::string_view text) {
  return write_file_whole(path, std::initializer_list<std::string_view>{text});
}

SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces) {
  if (path == nullptr || *path == '\0') return SqlFileStatus::kCannotOpen;
  SqlFileStream file(path);
  const SqlFileStatus opened = file.open();
  if (opened != SqlFileStatus::kWritten) return opened;
  for (std::string_view piece : pieces) file.write(piece);
  return file.commit();
}

}  // namespace vandrel
