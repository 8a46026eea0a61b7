// Shared pieces of the scratch tests: a fresh ROOTDIR, the diagnostic log
// switched off (or on, into a file of the test), a fixed clock, and an Env
// that breaks chosen calls.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "common/alloc.h"
#include "platform/env.h"
#include "scratch/debug_log.h"
#include "tests/support/scratch_root.h"

namespace vandrel::testing {

inline constexpr char kFixedStamp[] = "Wed Dec 16 16:33:03 2026";
// The log is a text file: the C library's text mode ends its lines with
// CR LF on Windows.
#if defined(_WIN32)
inline constexpr char kLogLineEnd[] = "\r\n";
#else
inline constexpr char kLogLineEnd[] = "\n";
#endif

// Forwards to the operating system's Env, except where a hook is set.
class FaultEnv : public EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(Env::Default()) {}

  std::function<bool(const char* path)> path_exists;
  std::function<int(const char* path, int* error)> open_file;  // -1 to fail, else forwarded
  std::function<int64_t(int fd, int64_t n, int* error)> write_file;  // < -1 to forward
  std::function<bool(int fd, int* error)> close_file;             // false to fail
  bool fixed_clock = false;

  bool PathExists(const char* path) override {
    return path_exists ? path_exists(path) : EnvWrapper::PathExists(path);
  }
  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override {
    if (open_file && open_file(path, error) == -1) return -1;
    return EnvWrapper::OpenFile(path, options, error);
  }
  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    if (write_file) {
      int64_t result = write_file(fd, n, error);
      if (result >= -1) return result;
    }
    return EnvWrapper::WriteFile(fd, buffer, n, error);
  }
  bool CloseFile(int fd, int* error) override {
    if (close_file && !close_file(fd, error)) return false;
    return EnvWrapper::CloseFile(fd, error);
  }
  std::string LocalTimeText() override { return fixed_clock ? kFixedStamp : EnvWrapper::LocalTimeText(); }
};

class ScratchFixture : public ScratchTest {
 protected:
  void SetUp() override {
    reset_log();
    Env::SetDefaultForTesting(&env_);
  }
  void TearDown() override {
    Env::SetDefaultForTesting(nullptr);
    reset_log();
  }

  static void reset_log() {
    free_buffer(pDebugMsgPath);
    pDebugMsgPath = nullptr;
    bDebugMsgPathRead = false;
    nDataSheetCnt = 0;
    nDataSheetCntMax = 0;
  }

  // Logging on, into <root>/debug.log, with the fixed clock.
  void log_on() {
    std::string path = log_path();
    pDebugMsgPath = static_cast<char*>(try_alloc(1024));
    std::snprintf(pDebugMsgPath, 1024, "%s", path.c_str());
    env_.fixed_clock = true;
  }
  std::string log_path() const { return scratch_.path("debug.log"); }
  std::string log_text() const { return read_file_bytes(log_path()); }
  static std::string log_line(const std::string& text) {
    return std::string("<") + kFixedStamp + ">" + text + kLogLineEnd;
  }
  std::string in_scratch(const std::string& name) const { return scratch_.scratch_dir() + "/" + name; }

  FaultEnv env_;
};

// The text a fatal end prints on standard error.
inline std::string fatal_line(const std::string& message) { return "Kovrant: " + message + "\n"; }

// A printf-style message with its arguments filled in.
template <typename... Args>
std::string format(const char* format, Args... args) {
  char text[4096];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace vandrel::testing
