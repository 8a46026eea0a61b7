#include "common/file_pieces.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/env.h"

namespace vandrel {

Status read_file_in_pieces(Env* env, const char* path,
                           const std::function<bool(std::string_view piece, bool last)>& feed) {
  int err = 0;
  FileOpenOptions options;
  options.sequential = true;
  int fd = env->OpenFile(path, options, &err);
  if (fd < 0) {
    std::string text = std::string("cannot open the file (") + std::strerror(err) + ")";
    if (err == ENOENT || err == ENOTDIR) return Status::NotFound(std::move(text));
    return Status::IoError(std::move(text));
  }
  // Not cleared first: every byte handed on has just been read.
  constexpr int64_t kReadPiece = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  Status status;
  for (;;) {
    int64_t n = env->ReadFile(fd, buffer.get(), kReadPiece, &err);
    if (n < 0) {
      status = Status::IoError(std::string("cannot read the file (") + std::strerror(err) + ")");
      break;
    }
    if (!feed(std::string_view(buffer.get(), static_cast<size_t>(n)), n == 0) || n == 0) break;
  }
  int close_error = 0;
  env->CloseFile(fd, &close_error);
  return status;
}

}  // namespace vandrel
