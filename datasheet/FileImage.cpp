#include "datasheet/FileImage.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/alloc.h"
#include "common/working_buffer.h"
#include "platform/env.h"

namespace {

// Room beyond the tail, for a file that grew since its size was taken.
constexpr int64_t kImageMargin = vandrel::working_buffer(1000000);

}  // namespace

FileImage::~FileImage() { vandrel::free_buffer(data); }

using vandrel::Status;

Status FileImage::load(const char* path, int64_t offset) {
  vandrel::Env* env = env_;
  int64_t file_size = 0;
  if (path == nullptr || offset < 0 || !env->GetFileSize(path, &file_size)) return Status::IoError("");
  return take_tail(file_size, offset, [&](char* buffer, int64_t room) {
    int error = 0;
    return env->ReadFileAt(path, offset, buffer, room, &error);
  });
}

Status FileImage::load(int fd, int64_t offset) {
  vandrel::Env* env = env_;
  int error = 0;
  if (fd < 0 || offset < 0) return Status::IoError("");
  // The size from the descriptor itself; its position is put back.
  const int64_t position_before = env->SeekFile(fd, 0, 1, &error);
  const int64_t file_size = env->SeekFile(fd, 0, 2, &error);
  if (position_before >= 0) env->SeekFile(fd, position_before, 0, &error);
  if (file_size < 0) return Status::IoError("");
  return take_tail(file_size, offset, [&](char* buffer, int64_t room) {
    return env->ReadDescriptorAt(fd, offset, buffer, room, &error);
  });
}

Status FileImage::take_tail(int64_t file_size, int64_t offset,
                            const std::function<int64_t(char*, int64_t)>& read_tail) {
  const int64_t tail = file_size - offset;
  if (tail <= 0) return Status::IoError("");
  const int64_t room = tail + kImageMargin;
  if (static_cast<uint64_t>(room) > SIZE_MAX) return Status::TooLarge("");
  char* buffer = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(room)));
  if (buffer == nullptr) return Status::NoMemory("");
  const int64_t got = read_tail(buffer, room);
  if (got < 0) {
    vandrel::free_buffer(buffer);
    return Status::IoError("");
  }
  vandrel::free_buffer(data);
  data = buffer;
  size = got;
  position = 0;
  return Status();
}

int64_t FileImage::read_bytes(void* destination, int64_t n) {
  if (position >= size || n <= 0) return 0;
  const int64_t count = std::min(n, size - position);
  std::memcpy(destination, data + position, static_cast<size_t>(count));
  position += count;
  return count;
}

int FileImage::read_field(char* buffer, int size_of_buffer, FieldMode mode) {
  FieldScanner scanner(data + position, remaining());
  const bool stopped = scanner.read_field(buffer, size_of_buffer, mode);
  position += scanner.consumed();
  if (stopped) last_stop_ = scanner.last_stop();
  return stopped ? 1 : 0;
}

int FileImage::skip_line() {
  FieldScanner scanner(data + position, remaining());
  const bool stopped = scanner.skip_line();
  position += scanner.consumed();
  if (stopped) last_stop_ = scanner.last_stop();
  return stopped ? 1 : 0;
}
