// ReplacingFile: writes a file so that the file it replaces is never left
// half-written. The bytes go to a new file beside the target, created
// exclusively under a short name of its own; commit() flushes it to the
// device and renames it over the target. Until then the target is
// untouched, and an object destroyed without a successful commit removes
// its new file (so does a fatal end or an interrupt of the process).
//
// What "the target" is:
// - a symbolic link is followed to its final target, which is replaced;
//   the link stays a link;
// - an existing target keeps its permission bits;
// - an existing target that this process may not write is refused like a
//   failed creation (kCreate, EACCES);
// - when no new file can be made in the target's folder but the target
//   itself is writable, the bytes go into the target in place, the only
//   way left (a failure then leaves it damaged);
// - a path that names a device, a pipe or a socket (/dev/null, a FIFO,
//   /dev/stdout) is opened for writing as it is and the bytes go through
//   it as they are written: it is never replaced, nothing is synced, and
//   what went through cannot be taken back (a failure leaves a reader with
//   a beginning) nor read back (write_again fails);
// - a folder is refused (kCreate, EISDIR);
// - a file with more than one hard link is replaced like any other: the
//   path gets the new file and the other links keep the earlier text. That
//   is the price of never leaving a half-written file; writing the file in
//   place to keep its links would leave every link with a damaged file
//   after a failure or an interrupt.
//
// Typical use: open, any number of writes (small ones are gathered), commit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/working_buffer.h"
#include "platform/env.h"

namespace vandrel {

class ReplacingFile {
 public:
  // kText: each line feed written becomes the platform's line end
  // (Env::TextLineEnd); the file itself is opened without translation, so
  // that what write_again reads back is what was written.
  enum class Mode { kBinary, kText };
  // Which step failed: the creation, a write (or the flush, sync or close),
  // or the rename over the target.
  enum class Failure { kNone, kCreate, kWrite, kReplace };

  // Every file call goes through `env`.
  explicit ReplacingFile(Env* env) : env_(env) {}
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Whether writing `target` would replace the file at `source` (the same
  // file, also through links): a caller that reads `source` and writes
  // `target` refuses that before it writes anything.
  static bool would_replace(Env* env, const char* target, const char* source);

  // Makes the new file for `target`. False (kCreate) when it cannot.
  bool open(const char* target, Mode mode);
  // False once anything has failed.
  bool write(const void* bytes, int64_t n);
  // Bytes of the new file so far, line ends as written: a position in it.
  int64_t position() const { return put_bytes_ + used_; }
  // Appends again the bytes of the new file between two positions, as
  // they were written (a text already has its line ends), so that a part
  // that recurs is made once and read back from the file rather than held.
  // False once anything has failed, the read back included.
  bool write_again(int64_t from, int64_t to) {
    // Most parts lie in the window read last and fit in the buffer: a
    // part per rule and output column, so this is kept short.
    if (from >= window_at_ && from < to && to <= window_at_ + window_length_ && to - from <= kBufferBytes - used_ &&
        fd_ >= 0 && failure_ == Failure::kNone) {
      std::memcpy(buffer_ + used_, window_ + (from - window_at_), static_cast<size_t>(to - from));
      used_ += to - from;
      return true;
    }
    return write_again_through_window(from, to);
  }
  // Appends every byte written to `source` so far, as it stands (line ends
  // as written there), so that a text can be given a beginning after it
  // was written. False once anything has failed, in either file; `source`
  // must keep what it was given (no device or pipe).
  bool write_copy_of(ReplacingFile& source);
  // Flushes, syncs, closes and renames over the target.
  bool commit();

  Failure failure() const { return failure_; }
  // The C library's error number of the failure (0 when a write came back
  // short without one).
  int error() const { return error_; }
  // The file that is replaced (links followed) and the new file beside it
  // (empty when writing in place).
  const std::string& target() const { return target_; }
  const std::string& new_path() const { return new_path_; }
  // Whether the bytes go through a device or a pipe rather than into a file.
  bool writes_through() const { return through_; }

 private:
  // Small pieces (a header, names, a guard line) are gathered in a buffer
  // of this size; anything this big or bigger goes to the file directly.
  static constexpr int64_t kBufferBytes = working_buffer(1 << 20);

  bool write_again_through_window(int64_t from, int64_t to);
  bool fail(Failure failure, int error);
  bool create_beside(int mode_bits, bool have_mode);
  bool open_through(const char* target);
  bool put(const char* bytes, int64_t n);
  bool flush();
  // write() without translating line ends.
  bool gather(const char* bytes, int64_t n);
  void discard();

  Env* env_;
  std::string target_;
  std::string new_path_;
  int fd_ = -1;
  char* buffer_ = nullptr;
  int64_t used_ = 0;
  int64_t put_bytes_ = 0;  // bytes handed to the file (the rest is in buffer_)
  // The line end of kText where it is not a line feed; empty otherwise.
  std::string line_end_;
  // write_again reads back through this window: `window_length_` bytes of
  // the file from `window_at_`.
  char* window_ = nullptr;
  int64_t window_at_ = 0;
  int64_t window_length_ = 0;
  int error_ = 0;
  Failure failure_ = Failure::kNone;
  bool committed_ = false;
  bool through_ = false;  // a device or a pipe, written as it is
};

}  // namespace vandrel
