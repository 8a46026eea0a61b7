// An Env whose files live in memory: the fuzz targets run every execution
// without touching the disk. Files are byte strings held by name; a
// descriptor keeps its file alive after a remove or a rename, as on POSIX.
// Deny-write opens behave like the POSIX Env's advisory locks: read-only
// deny-write opens share, a deny-write open for writing excludes every
// other deny-write open (EACCES). Folders are names only: a file can be made
// in a folder that exists. The process environment, the settings file and
// the clock are the Env's own (no settings file, a fixed time); a fatal
// exit is the operating system's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/env.h"

namespace vandrel::fuzz {

class MemoryEnv final : public Env {
 public:
  MemoryEnv() = default;

  // The whole content of a file; false when there is none.
  bool ReadWhole(const std::string& path, std::string* bytes) const;
  // Creates or replaces a file.
  void WriteWhole(const std::string& path, const void* data, size_t size);
  // Entries directly inside the folder (files and folders).
  int CountEntries(const std::string& folder) const;
  // Open descriptors.
  int OpenCount() const { return static_cast<int>(open_.size()); }

  bool GetVariable(const char* name, std::string* value) override;
  bool SetVariable(const char* name, const char* value) override;
  bool GetWorkingDirectory(std::string* path) override;
  bool PathExists(const char* path) override;
  bool IsDirectory(const char* path) override;
  // Memory holds no pipes.
  bool IsPipe(const char* path) override {
    (void)path;
    return false;
  }
  bool CreateDirectory(const char* path) override;
  bool RemoveFile(const char* path) override;
  bool RenameFile(const char* from, const char* to) override;
  bool GetFileSize(const char* path, int64_t* size) override;
  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override;
  int64_t ReadFile(int fd, void* buffer, int64_t n, int* error) override;
  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override;
  int64_t SeekFile(int fd, int64_t offset, int origin, int* error) override;
  bool CloseFile(int fd, int* error) override;
  bool SyncFile(int fd, int* error) override;
  int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) override;
  int64_t ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error) override;
  std::string GetProfileString(const char* file, const char* section, const char* key,
                               const char* default_value) override;
  std::string LocalTimeText() override;
  [[noreturn]] void FatalExit(const char* message, int status) override;

 private:
  struct File {
    std::string bytes;
    int shared_locks = 0;
    bool exclusive_lock = false;
  };
  struct Open {
    std::shared_ptr<File> file;
    int64_t position = 0;
    bool write = false;
    bool shared_lock = false;
    bool exclusive_lock = false;
  };

  // The folder part of a path ("" when it has none).
  static std::string parent_of(const std::string& path);
  bool folder_exists(const std::string& folder) const;
  Open* find_open(int fd, int* error);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::set<std::string> folders_;
  std::map<int, Open> open_;
  std::map<std::string, std::string> variables_;
  int next_fd_ = 3;
};

}  // namespace vandrel::fuzz
