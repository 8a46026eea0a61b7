#include "common/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "common/alloc.h"
#include "common/live_files.h"
#include "platform/env.h"

namespace vandrel {
namespace {

// The most bytes handed to one write: a block of hundreds of megabytes in
// one request is several times slower to copy into the file cache than the
// same bytes in pieces of a few megabytes.
constexpr int64_t kWritePiece = 4 << 20;
// Attempts at a free name beside the target.
constexpr int kNameAttempts = 100;

// A tag of this process for its new files' names, so that runs writing in
// one folder at the same time do not try the same names.
const std::string& process_tag() {
  static const std::string tag = [] {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(std::random_device()()));
    return std::string(text);
  }();
  return tag;
}

// The folder part of a path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Errors of a creation refused for the folder rather than for the name.
bool folder_refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

ReplacingFile::~ReplacingFile() {
  if (!committed_) discard();
  free_buffer(buffer_);
  free_buffer(window_);
}

bool ReplacingFile::would_replace(Env* env, const char* target, const char* source) {
  return target != nullptr && source != nullptr && env->SameFile(target, source);
}

bool ReplacingFile::fail(Failure failure, int error) {
  failure_ = failure;
  error_ = error;
  return false;
}

bool ReplacingFile::open(const char* target, Mode mode) {
  if (fd_ >= 0 || failure_ != Failure::kNone) return fail(Failure::kCreate, EINVAL);
  if (target == nullptr || *target == '\0') return fail(Failure::kCreate, ENOENT);
  Env* env = env_;
  const FileKind kind = env->KindOf(target);
  if (kind == FileKind::kFolder) return fail(Failure::kCreate, EISDIR);
  buffer_ = static_cast<char*>(try_alloc(kBufferBytes));
  if (buffer_ == nullptr) return fail(Failure::kCreate, ENOMEM);
  const char* line_end = env->TextLineEnd();
  if (mode == Mode::kText && std::strcmp(line_end, "\n") != 0) line_end_ = line_end;
  if (kind == FileKind::kOther) return open_through(target);

  if (!env->ResolveLinks(target, &target_)) return fail(Failure::kCreate, ELOOP);
  int mode_bits = 0;
  const bool exists = env->PathExists(target_.c_str());
  const bool have_mode = exists && env->GetFileMode(target_.c_str(), &mode_bits);
  if (exists && !env->IsWritable(target_.c_str())) return fail(Failure::kCreate, EACCES);
  if (create_beside(mode_bits, have_mode)) return true;
  if (!exists || !folder_refused(error_)) return false;

  // No new file can be made in the folder, but the target may be written:
  // the only way left is to write it in place.
  FileOpenOptions options{.write = true, .truncate = true, .sequential = true, .deny_write = true};
  int error = 0;
  fd_ = env->OpenFile(target_.c_str(), options, &error);
  if (fd_ < 0) return fail(Failure::kCreate, error);
  failure_ = Failure::kNone;
  error_ = 0;
  return true;
}

bool ReplacingFile::open_through(const char* target) {
  // Opened as the path names it: a link such as /dev/stdout may lead to a
  // name that is no path (a pipe's).
  target_ = target;
  through_ = true;
  int error = 0;
  fd_ = env_->OpenFile(target, FileOpenOptions{.write = true, .write_only = true}, &error);
  if (fd_ < 0) return fail(Failure::kCreate, error);
  return true;
}

bool ReplacingFile::create_beside(int mode_bits, bool have_mode) {
  Env* env = env_;
  FileOpenOptions options{.write = true, .create = true, .exclusive = true, .sequential = true,
                          .deny_write = true};
  // A short name of its own: "<target>.<suffix>" would not fit beside a
  // target whose name is already near the system's limit.
  const std::string folder = folder_of(target_);
  for (int k = 0; k < kNameAttempts; ++k) {
    std::string name = folder + "new-" + process_tag() + "-" + std::to_string(k) + ".tmp";
    int error = 0;
    int fd = env->OpenFile(name.c_str(), options, &error);
    if (fd < 0) {
      if (error == EEXIST) continue;
      return fail(Failure::kCreate, error);
    }
    fd_ = fd;
    new_path_ = std::move(name);
    register_live_file(new_path_.c_str(), fd_);
    if (have_mode && !env->SetFileMode(fd_, mode_bits)) return fail(Failure::kCreate, EPERM);
    return true;
  }
  return fail(Failure::kCreate, EEXIST);
}

bool ReplacingFile::put(const char* bytes, int64_t n) {
  Env* env = env_;
  while (n > 0) {
    int error = 0;
    const int64_t done = env->WriteFile(fd_, bytes, n < kWritePiece ? n : kWritePiece, &error);
    if (done <= 0) return fail(Failure::kWrite, done < 0 ? error : 0);
    put_bytes_ += done;
    bytes += done;
    n -= done;
  }
  return true;
}

bool ReplacingFile::flush() {
  if (used_ == 0) return true;
  const int64_t n = used_;
  used_ = 0;
  return put(buffer_, n);
}

bool ReplacingFile::write(const void* bytes, int64_t n) {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (n <= 0) return true;
  const char* p = static_cast<const char*>(bytes);
  if (line_end_.empty()) return gather(p, n);
  const char* end = p + n;
  while (p < end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = feed != nullptr ? feed : end;
    if (!gather(p, stop - p)) return false;
    if (feed == nullptr) break;
    if (!gather(line_end_.data(), static_cast<int64_t>(line_end_.size()))) return false;
    p = feed + 1;
  }
  return true;
}

bool ReplacingFile::write_again_through_window(int64_t from, int64_t to) {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (from < 0 || from > to || to > position()) return fail(Failure::kWrite, EINVAL);
  if (through_) return fail(Failure::kWrite, ESPIPE);  // what went through cannot be read back
  Env* env = env_;
  while (from < to) {
    if (from < window_at_ || from >= window_at_ + window_length_) {
      // Bytes still gathered are not in the file yet.
      if (from >= put_bytes_ && !flush()) return false;
      if (window_ == nullptr) {
        window_ = static_cast<char*>(try_alloc(kBufferBytes));
        if (window_ == nullptr) return fail(Failure::kWrite, ENOMEM);
      }
      const int64_t wanted = std::min<int64_t>(kBufferBytes, put_bytes_ - from);
      int error = 0;
      const int64_t got = env->ReadDescriptorAt(fd_, from, window_, wanted, &error);
      if (got <= 0) return fail(Failure::kWrite, got < 0 ? error : EIO);
      window_at_ = from;
      window_length_ = got;
    }
    const int64_t n = std::min(to, window_at_ + window_length_) - from;
    if (!gather(window_ + (from - window_at_), n)) return false;
    from += n;
  }
  return true;
}

bool ReplacingFile::write_copy_of(ReplacingFile& source) {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (source.fd_ < 0 || source.failure_ != Failure::kNone || source.through_) return fail(Failure::kWrite, EINVAL);
  if (!source.flush()) return fail(Failure::kWrite, source.error_);
  std::unique_ptr<char, FreeBuffer> piece(static_cast<char*>(try_alloc(kBufferBytes)));
  if (piece == nullptr) return fail(Failure::kWrite, ENOMEM);
  for (int64_t from = 0; from < source.put_bytes_;) {
    int error = 0;
    const int64_t got =
        env_->ReadDescriptorAt(source.fd_, from, piece.get(), std::min(kBufferBytes, source.put_bytes_ - from), &error);
    if (got <= 0) return fail(Failure::kWrite, got < 0 ? error : EIO);
    if (!gather(piece.get(), got)) return false;
    from += got;
  }
  return true;
}

bool ReplacingFile::gather(const char* p, int64_t n) {
  if (n <= 0) return true;
  if (used_ + n <= kBufferBytes) {
    std::memcpy(buffer_ + used_, p, static_cast<size_t>(n));
    used_ += n;
    return true;
  }
  if (!flush()) return false;
  if (n >= kBufferBytes) return put(p, n);
  std::memcpy(buffer_, p, static_cast<size_t>(n));
  used_ = n;
  return true;
}

bool ReplacingFile::commit() {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (!flush()) return false;
  Env* env = env_;
  int error = 0;
  // A device or a pipe has nothing to flush to (and may refuse the call).
  if (!through_ && !env->SyncFile(fd_, &error)) return fail(Failure::kWrite, error);
  const bool closed = env->CloseFile(fd_, &error);
  fd_ = -1;
  if (!closed) return fail(Failure::kWrite, error);
  if (!new_path_.empty()) {
    if (!env->RenameFile(new_path_.c_str(), target_.c_str())) return fail(Failure::kReplace, 0);
    unregister_live_file(new_path_.c_str());
  }
  committed_ = true;
  return true;
}

void ReplacingFile::discard() {
  Env* env = env_;
  if (fd_ >= 0) {
    int error = 0;
    env->CloseFile(fd_, &error);
    fd_ = -1;
  }
  if (!new_path_.empty()) {
    env->RemoveFile(new_path_.c_str());
    unregister_live_file(new_path_.c_str());
  }
}

}  // namespace vandrel
