#include "scratch/field_scanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

FieldScanner::FieldScanner(const char* data, int64_t size)
    : bytes_(data), end_(data != nullptr && size > 0 ? size : 0) {}

FieldScanner::FieldScanner(Source source, int64_t total, char* window, int64_t window_bytes)
    : bytes_(window), end_(0), source_(std::move(source)), window_(window),
      window_bytes_(window_bytes), total_(total) {}

bool FieldScanner::fill() {
  if (at_ < end_) return true;
  if (!source_ || window_bytes_ <= 0) return false;
  int64_t room = window_bytes_;
  if (total_ >= 0) room = std::min(room, total_ - filled_);
  if (room <= 0) return false;
  const int64_t got = source_(window_, room);
  if (got <= 0) {
    total_ = filled_;  // nothing more will come
    return false;
  }
  filled_ += got;
  at_ = 0;
  end_ = got;
  return true;
}

bool FieldScanner::skip_to_stop(FieldMode mode) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bytes_);
  while (fill()) {
    int64_t at = at_;
    if (mode == FieldMode::kLine) {
      // A line feed is found with memchr; a 0xFF before it ends the line too.
      const void* feed = std::memchr(bytes + at, 0x0A, static_cast<size_t>(end_ - at));
      const int64_t until = feed != nullptr ? static_cast<const unsigned char*>(feed) - bytes : end_;
      while (at < until && bytes[at] != 0xFF) ++at;
    } else {
      while (at < end_ && !is_field_stop(bytes[at], mode)) ++at;
    }
    consumed_ += at - at_;
    if (at < end_) {
      last_stop_ = bytes[at];
      at_ = at + 1;
      ++consumed_;
      return true;
    }
    at_ = end_;
  }
  return false;
}

bool FieldScanner::read_field(char* buffer, int size, FieldMode mode) {
  cut_ = false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bytes_);
  const int64_t room = std::max(size - 1, 0);
  int64_t stored = 0;
  auto finish = [&](bool stopped) {
    if (size > 0) buffer[stored] = '\0';
    return stopped;
  };
  while (stored < room) {
    if (!fill()) return finish(false);
    const int64_t limit = std::min(end_, at_ + (room - stored));
    int64_t at = at_;
    while (at < limit && !is_field_stop(bytes[at], mode)) ++at;
    std::memcpy(buffer + stored, bytes_ + at_, static_cast<size_t>(at - at_));
    stored += at - at_;
    consumed_ += at - at_;
    at_ = at;
    if (at < limit) {  // ended at a stop byte within the room
      last_stop_ = bytes[at];
      ++at_;
      ++consumed_;
      return finish(true);
    }
  }
  // The buffer is full: pass over the rest of the field.
  cut_ = true;
  finish(false);
  return skip_to_stop(mode);
}

bool FieldScanner::skip_line() { return skip_to_stop(FieldMode::kLine); }
