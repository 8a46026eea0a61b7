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
#include "platform/engine_options.h"
#include "platform/env.h"
#include "scratch/debug_log.h"
#include "tests/support/fault_env.h"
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
    env_.fixed_clock = kFixedStamp;
  }
  std::string log_path() const { return scratch_.path("debug.log"); }
  std::string log_text() const { return read_file_bytes(log_path()); }
  static std::string log_line(const std::string& text) {
    return std::string("<") + kFixedStamp + ">" + text + kLogLineEnd;
  }
  std::string in_scratch(const std::string& name) const { return scratch_.scratch_dir() + "/" + name; }
  // The engine's options: the fault Env and the ROOTDIR of the moment.
  EngineOptions engine() {
    EngineOptions options = EngineOptions::FromProcess();
    options.env = &env_;
    return options;
  }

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
