#include "datasheet/TableFileWriter.h"

#include <cerrno>
#include <cstring>

#include "common/alloc.h"
#include "common/working_buffer.h"
#include "platform/env.h"
#include "scratch/fatal.h"

namespace {

// Small pieces (header, names) are gathered; anything this big or bigger
// goes to the file directly.
constexpr int64_t kBufferBytes = vandrel::working_buffer(1 << 20);
// The most bytes handed to one write: a whole row block of hundreds of
// megabytes in one request is several times slower to copy into the file
// cache than the same bytes in pieces of a few megabytes.
constexpr int64_t kWritePiece = 4 << 20;
// Attempts at a free name beside the target.
constexpr int kNameAttempts = 100;

vandrel::Env* env() { return vandrel::Env::Default(); }

}  // namespace

TableFileWriter::TableFileWriter(const char* target) : target_(target != nullptr ? target : "") {}

TableFileWriter::~TableFileWriter() {
  if (!committed_) discard();
  vandrel::free_buffer(buffer_);
}

bool TableFileWriter::open() {
  if (target_.empty()) {
    error_ = ENOENT;
    failure_ = Failure::kCreate;
    return false;
  }
  buffer_ = static_cast<char*>(vandrel::try_alloc(kBufferBytes));
  if (buffer_ == nullptr) {
    error_ = ENOMEM;
    failure_ = Failure::kCreate;
    return false;
  }
  vandrel::FileOpenOptions options{.write = true, .create = true, .exclusive = true,
                                   .sequential = true, .deny_write = true};
  for (int k = 0; k < kNameAttempts; ++k) {
    std::string name = target_ + ".tmp" + (k == 0 ? std::string() : std::to_string(k));
    int error = 0;
    int fd = env()->OpenFile(name.c_str(), options, &error);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = name;
      // A fatal end of the process before the commit removes it too.
      register_scratch_file(temp_.c_str(), fd_);
      return true;
    }
    error_ = error;
    if (error != EEXIST) break;
  }
  failure_ = Failure::kCreate;
  return false;
}

bool TableFileWriter::put(const char* bytes, int64_t n) {
  while (n > 0) {
    int error = 0;
    int64_t done = env()->WriteFile(fd_, bytes, n < kWritePiece ? n : kWritePiece, &error);
    if (done <= 0) {
      error_ = done < 0 ? error : 0;
      failure_ = Failure::kWrite;
      return false;
    }
    bytes += done;
    n -= done;
  }
  return true;
}

bool TableFileWriter::flush() {
  if (used_ == 0) return true;
  const int64_t n = used_;
  used_ = 0;
  return put(buffer_, n);
}

bool TableFileWriter::write(const void* bytes, int64_t n) {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (n <= 0) return true;
  const char* p = static_cast<const char*>(bytes);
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

bool TableFileWriter::commit() {
  if (fd_ < 0 || failure_ != Failure::kNone) return false;
  if (!flush()) return false;
  if (!env()->SyncFile(fd_)) {
    error_ = EIO;
    failure_ = Failure::kWrite;
    return false;
  }
  int error = 0;
  const bool closed = env()->CloseFile(fd_, &error);
  fd_ = -1;
  if (!closed) {
    error_ = error;
    failure_ = Failure::kWrite;
    return false;
  }
  if (!env()->RenameFile(temp_.c_str(), target_.c_str())) {
    failure_ = Failure::kReplace;
    return false;
  }
  unregister_scratch_file(temp_.c_str());
  committed_ = true;
  return true;
}

void TableFileWriter::discard() {
  if (fd_ >= 0) {
    int error = 0;
    env()->CloseFile(fd_, &error);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    env()->RemoveFile(temp_.c_str());
    unregister_scratch_file(temp_.c_str());
  }
}
