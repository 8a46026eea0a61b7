// The test Env that breaks chosen platform calls, and the guards that
// install an Env or an allocation failure hook for one scope.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "platform/env.h"

namespace vandrel::testing {

// Forwards to the default Env of its creation (the operating system's,
// unless another is installed), except where a fault is set.
class FaultEnv : public EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(Env::Default()) {}
  explicit FaultEnv(Env* target) : EnvWrapper(target) {}

  // Hooks, asked first when set.
  std::function<bool(const char* path)> path_exists;
  std::function<FileKind(const char* path)> kind_of;
  // -1 to fail, else forwarded.
  std::function<int(const char* path, const FileOpenOptions& options, int* error)> open_file;
  std::function<int64_t(int fd, int64_t n, int* error)> write_file;  // < -1 to forward
  std::function<bool(int fd, int* error)> close_file;                // false to fail
  std::function<bool(const char* from, const char* to)> rename_file;  // false to fail
  bool refuse_sync = false;
  // Room left on the disk (negative: unlimited): a write that does not fit
  // puts what fits and comes back short; the next fails with ENOSPC.
  int64_t disk_room = -1;
  // The room counts only the writes to files created exclusively through
  // this Env (a replacing writer's new file, a scratch file made during
  // the test); other writes go through.
  bool room_for_new_files_only = false;
  // The bulk read of a file's tail fails (counted in bulk_reads).
  bool no_bulk_read = false;
  // The clock's text, when not empty.
  std::string fixed_clock;
  // The line end of text files, when not empty (another platform's).
  std::string line_end;
  // Copies from a file straight to a stream are refused as unsupported:
  // the callers read the bytes instead.
  bool no_stream_copy = false;

  // Every write's size, in order; bulk reads refused; bytes copied straight
  // from a file to a stream.
  std::vector<int64_t> write_sizes;

  // The files created so far stop counting against the room (a sheet's
  // scratch pair made before the faults are set).
  void forget_new_files() { new_files_.clear(); }
  int bulk_reads = 0;
  int64_t streamed = 0;

  bool PathExists(const char* path) override {
    return path_exists ? path_exists(path) : EnvWrapper::PathExists(path);
  }
  FileKind KindOf(const char* path) override { return kind_of ? kind_of(path) : EnvWrapper::KindOf(path); }
  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override {
    if (open_file && open_file(path, options, error) == -1) return -1;
    const int fd = EnvWrapper::OpenFile(path, options, error);
    if (fd >= 0 && options.create && options.exclusive) new_files_.insert(fd);
    return fd;
  }
  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    write_sizes.push_back(n);
    if (write_file) {
      const int64_t result = write_file(fd, n, error);
      if (result >= -1) return result;
    }
    if (disk_room < 0 || (room_for_new_files_only && new_files_.count(fd) == 0)) {
      return EnvWrapper::WriteFile(fd, buffer, n, error);
    }
    if (disk_room == 0) {
      *error = ENOSPC;
      return -1;
    }
    const int64_t put = EnvWrapper::WriteFile(fd, buffer, std::min(disk_room, n), error);
    if (put > 0) disk_room -= put;
    return put;
  }
  bool CloseFile(int fd, int* error) override {
    if (close_file && !close_file(fd, error)) return false;
    new_files_.erase(fd);
    return EnvWrapper::CloseFile(fd, error);
  }
  bool RenameFile(const char* from, const char* to) override {
    if (rename_file && !rename_file(from, to)) return false;
    return EnvWrapper::RenameFile(from, to);
  }
  bool SyncFile(int fd, int* error) override {
    if (refuse_sync) {
      *error = EIO;
      return false;
    }
    return EnvWrapper::SyncFile(fd, error);
  }
  const char* TextLineEnd() override { return line_end.empty() ? EnvWrapper::TextLineEnd() : line_end.c_str(); }
  int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) override {
    if (no_bulk_read) {
      ++bulk_reads;
      *error = EIO;
      return -1;
    }
    return EnvWrapper::ReadFileAt(path, offset, buffer, n, error);
  }
  int64_t ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error) override {
    if (no_bulk_read) {
      ++bulk_reads;
      *error = EIO;
      return -1;
    }
    return EnvWrapper::ReadDescriptorAt(fd, offset, buffer, n, error);
  }
  int64_t CopyFileToStream(int fd, int64_t offset, int64_t n, int stream, int* error) override {
    if (no_stream_copy) {
      *error = ENOSYS;
      return 0;
    }
    const int64_t done = EnvWrapper::CopyFileToStream(fd, offset, n, stream, error);
    streamed += done;
    return done;
  }
  std::string LocalTimeText() override {
    return fixed_clock.empty() ? EnvWrapper::LocalTimeText() : fixed_clock;
  }

 private:
  std::set<int> new_files_;  // open descriptors of exclusively created files
};

// Installs `env` as the default Env for the guard's lifetime.
class ScopedDefaultEnv {
 public:
  explicit ScopedDefaultEnv(Env* env) { Env::SetDefaultForTesting(env); }
  ~ScopedDefaultEnv() { Env::SetDefaultForTesting(nullptr); }
  ScopedDefaultEnv(const ScopedDefaultEnv&) = delete;
  ScopedDefaultEnv& operator=(const ScopedDefaultEnv&) = delete;
};

// Removes the allocation failure hook when the scope ends (and installs
// `hook` at its start, when one is given).
class ScopedAllocHook {
 public:
  ScopedAllocHook() = default;
  explicit ScopedAllocHook(std::function<bool(size_t)> hook) { set_alloc_failure_hook(std::move(hook)); }
  ~ScopedAllocHook() { set_alloc_failure_hook({}); }
  ScopedAllocHook(const ScopedAllocHook&) = delete;
  ScopedAllocHook& operator=(const ScopedAllocHook&) = delete;
};

}  // namespace vandrel::testing
