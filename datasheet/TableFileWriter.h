// TableFileWriter: writes a table file so that the file it replaces is
// never damaged. The bytes go to a new file beside the target, created
// exclusively; commit() flushes it to the device and renames it over the
// target. Until then the target is untouched, and a writer destroyed
// without a successful commit removes its new file.
//
// Write errors are reported, never fatal: a full disk or a file size limit
// makes the save fail and leaves everything as it was.
#pragma once

#include <cstdint>
#include <string>

class TableFileWriter {
 public:
  explicit TableFileWriter(const char* target);
  ~TableFileWriter();

  TableFileWriter(const TableFileWriter&) = delete;
  TableFileWriter& operator=(const TableFileWriter&) = delete;

  // Creates the new file "<target>.tmp" (or "<target>.tmp<k>" when that
  // name is taken). False when no such file can be made.
  bool open();
  // Buffered; false once anything has failed.
  bool write(const void* bytes, int64_t n);
  // Flushes, syncs, closes and renames over the target.
  bool commit();

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_; }
  // The C library's error number of the failure (0 when a write came back
  // short without one).
  int error() const { return error_; }
  // Which step failed: the creation, a write, or the rename.
  enum class Failure { kNone, kCreate, kWrite, kReplace };
  Failure failure() const { return failure_; }

 private:
  bool flush();
  bool put(const char* bytes, int64_t n);
  void discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  char* buffer_ = nullptr;
  int64_t used_ = 0;
  int error_ = 0;
  Failure failure_ = Failure::kNone;
  bool committed_ = false;
};
