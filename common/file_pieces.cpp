#include "common/file_pieces.h"

#include <cstring>
#include <memory>

#include "platform/env.h"

namespace vandrel {

bool read_file_in_pieces(Env* env, const char* path,
                         const std::function<bool(std::string_view piece, bool last)>& feed,
                         std::string* error) {
  int err = 0;
  FileOpenOptions options;
  options.sequential = true;
  int fd = env->OpenFile(path, options, &err);
  if (fd < 0) {
    *error = std::string("cannot open the file (") + std::strerror(err) + ")";
    return false;
  }
  // Not cleared first: every byte handed on has just been read.
  constexpr int64_t kReadPiece = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  bool ok = true;
  for (;;) {
    int64_t n = env->ReadFile(fd, buffer.get(), kReadPiece, &err);
    if (n < 0) {
      *error = std::string("cannot read the file (") + std::strerror(err) + ")";
      ok = false;
      break;
    }
    if (!feed(std::string_view(buffer.get(), static_cast<size_t>(n)), n == 0)) {
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  int close_error = 0;
  env->CloseFile(fd, &close_error);
  return ok;
}

}  // namespace vandrel
