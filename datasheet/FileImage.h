// FileImage: a table file's bytes from a given offset to its end, read with
// one bulk read, so that the category section is taken apart in memory
// rather than one system read per byte.
#pragma once

#include <cstdint>
#include <functional>

#include "common/status.h"
#include "platform/env.h"
#include "scratch/field_scanner.h"

class FileImage {
 public:
  // Reads through `env`.
  explicit FileImage(vandrel::Env* env) : env_(env) {}
  ~FileImage();

  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  // Ok when the image holds the file's bytes from `offset` to its end.
  // Otherwise no image was made: kIoError when the file cannot be read or
  // nothing follows the offset, kTooLarge when the tail cannot be
  // addressed, kNoMemory when the buffer cannot be had. These statuses
  // carry no text: a caller reads the file another way. The buffer has
  // room for the tail plus a margin of 1,000,000 bytes, in case the file
  // grew since its size was taken.
  vandrel::Status load(const char* path, int64_t offset);
  // The same through a descriptor that is already open on the file, so the
  // image comes from the very file being loaded even when another process
  // renames a new file over its path meanwhile. The descriptor's position
  // is left where it was.
  vandrel::Status load(int fd, int64_t offset);

  // Copies up to n of the next bytes to `destination`; the number copied, 0
  // at the end of the image.
  int64_t read_bytes(void* destination, int64_t n);

  // One field or line into `buffer` of `size` bytes, by the rule of
  // FieldScanner. 1 when the field ended at a stop byte (consumed, see
  // last_stop), 0 when the image ended first (the buffer then holds what
  // there was).
  int read_field(char* buffer, int size, FieldMode mode);

  // Consumes the rest of the line through its line feed or 0xFF: 1, or 0
  // when the image ended first.
  int skip_line();

  // The stop byte that ended the last field or line read with result 1.
  unsigned char last_stop() const { return last_stop_; }
  int64_t remaining() const { return position < size ? size - position : 0; }

  int64_t size = 0;       // bytes held
  char* data = nullptr;   // the bytes (owned)
  int64_t position = 0;   // next byte to hand out

 private:
  // Allocates room for the tail after `offset` plus the margin and fills
  // it with `read_tail` (bytes delivered, or -1).
  vandrel::Status take_tail(int64_t file_size, int64_t offset,
                            const std::function<int64_t(char*, int64_t)>& read_tail);

  vandrel::Env* env_;
  unsigned char last_stop_ = 0;
};
