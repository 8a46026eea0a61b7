// FieldScanner: the one place that takes the fields and lines of the
// table engine's texts apart (the category section of a table file, and
// VMEM's field readers). It parses only memory: a window that holds all
// the bytes at once, or one that is filled in bounded pieces from a source
// as it is used up.
//
// The rule: a field ends at a comma, a line feed or byte 0xFF; a line at a
// line feed or 0xFF. The stop byte is consumed and not stored. A field
// longer than the buffer keeps its first size - 1 bytes and the rest of it,
// through its stop byte, is passed over.
#pragma once

#include <cstdint>
#include <functional>

enum class FieldMode {
  kField,  // ends at a comma, a line feed or 0xFF
  kLine,   // ends at a line feed or 0xFF
};

inline bool is_field_stop(unsigned char c, FieldMode mode) {
  return c == 0x0A || c == 0xFF || (mode == FieldMode::kField && c == 0x2C);
}

class FieldScanner {
 public:
  // Fills `into` with up to `room` next bytes: the number delivered, 0 at
  // the end of the data (or when it cannot be read).
  using Source = std::function<int64_t(char* into, int64_t room)>;

  // Over `size` bytes that are all in memory.
  FieldScanner(const char* data, int64_t size);
  // Over `total` bytes of `source` (-1: as many as it delivers), through
  // the caller's window of `window_bytes`.
  FieldScanner(Source source, int64_t total, char* window, int64_t window_bytes);

  FieldScanner(const FieldScanner&) = delete;
  FieldScanner& operator=(const FieldScanner&) = delete;

  // One field or line into `buffer` of `size` bytes, NUL-terminated. True
  // when a stop byte ended it (see last_stop); false when the data ended
  // first (the buffer then holds what there was; cut() tells whether it was
  // cut before the end).
  bool read_field(char* buffer, int size, FieldMode mode);
  // Consumes the rest of the line through its stop byte; false when the
  // data ended first.
  bool skip_line();

  unsigned char last_stop() const { return last_stop_; }
  // Whether the last read_field filled its buffer before its stop byte.
  bool cut() const { return cut_; }
  // Bytes handed out or passed over so far.
  int64_t consumed() const { return consumed_; }
  // Bytes not yet handed out (of a known total).
  int64_t remaining() const { return (end_ - at_) + (total_ < 0 ? 0 : total_ - filled_); }

 private:
  // Makes at least one byte available; false at the end of the data.
  bool fill();
  // Passes over bytes through the next stop byte of `mode`.
  bool skip_to_stop(FieldMode mode);

  const char* bytes_;
  int64_t at_ = 0;
  int64_t end_;
  Source source_;
  char* window_ = nullptr;
  int64_t window_bytes_ = 0;
  int64_t total_ = 0;   // bytes the source may deliver in all (-1: unknown)
  int64_t filled_ = 0;  // bytes the source has delivered
  int64_t consumed_ = 0;
  unsigned char last_stop_ = 0;
  bool cut_ = false;
};
