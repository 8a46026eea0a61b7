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
// the same bytes in pieces of a few megabytes.
constexpr size_t kWritePiece = size_t{4} << 20;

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

SqlFileStatus write_file_whole(const char* path, std::string_view text) {
  return write_file_whole(path, std::initializer_list<std::string_view>{text});
}

SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces) {
  if (path == nullptr || *path == '\0') return SqlFileStatus::kCannotOpen;
  Env* env = Env::Default();
  FileOpenOptions options;
  options.write = true;
  options.create = true;
  options.exclusive = true;
  options.text = true;

  std::string fresh;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    fresh = std::string(path) + ".new" + (attempt == 0 ? "" : std::to_string(attempt));
    int error = 0;
    fd = env->OpenFile(fresh.c_str(), options, &error);
    if (fd < 0 && error != EEXIST) return SqlFileStatus::kCannotOpen;
  }
  if (fd < 0) return SqlFileStatus::kCannotOpen;

  bool ok = true;
  for (std::string_view piece : pieces) ok = ok && write_all(env, fd, piece);
  ok = ok && env->SyncFile(fd);
  int error = 0;
  ok = env->CloseFile(fd, &error) && ok;
  ok = ok && env->RenameFile(fresh.c_str(), path);
  if (!ok) {
    env->RemoveFile(fresh.c_str());
    return SqlFileStatus::kCannotWrite;
  }
  return SqlFileStatus::kWritten;
}

}  // namespace vandrel
