#include "scratch/debug_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "platform/env.h"

bool bDebugMsgPathRead = false;
char* pDebugMsgPath = nullptr;
int32_t nDataSheetCnt = 0;
int32_t nDataSheetCntMax = 0;

namespace {

constexpr size_t kTextBytes = 1024;
constexpr size_t kValueTextBytes = 5120;
constexpr char kNotFound[] = "not found";
constexpr char kEmptyText[] = "EmptyStr";

// Opens the log for appending, creating it when missing; -1 when it cannot
// be had. Text mode: the line ends are the platform's.
int open_log(vandrel::Env* env, const char* path) {
  vandrel::FileOpenOptions options;
  options.write = true;
  options.create = true;
  options.append = true;
  options.text = true;
  int error = 0;
  return env->OpenFile(path, options, &error);
}

}  // namespace

void init_debug_log(vandrel::Env* env) {
  bDebugMsgPathRead = true;
  pDebugMsgPath = nullptr;
  std::string value =
      env->GetProfileString("kovrant.ini", "script", "debug_msg_path", kNotFound);
  // Empty, the default, or a path too long for the buffer: logging stays
  // off. A long path is refused rather than cut to some other file's name.
  if (value.empty() || value == kNotFound || value.size() >= kTextBytes) return;
  const int probe = open_log(env, value.c_str());
  if (probe < 0) return;
  int error = 0;
  env->CloseFile(probe, &error);
  char* path = static_cast<char*>(vandrel::try_alloc(kTextBytes));
  if (path == nullptr) return;
  std::memcpy(path, value.c_str(), value.size() + 1);
  pDebugMsgPath = path;
}

void make_timestamp(vandrel::Env* env, char* buffer) {
  std::string text = env->LocalTimeText();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  size_t length = std::min(text.size(), kTextBytes - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

void write_log(vandrel::Env* env, const char* text) {
  char stamp[kTextBytes];
  make_timestamp(env, stamp);
  if (pDebugMsgPath == nullptr) return;
  const int log = open_log(env, pDebugMsgPath);
  if (log < 0) return;
  // One write per line, so that lines of several processes do not mix.
  const std::string line = std::string("<") + stamp + ">" + (text != nullptr ? text : kEmptyText) + "\n";
  int error = 0;
  env->WriteFile(log, line.data(), static_cast<int64_t>(line.size()), &error);
  env->CloseFile(log, &error);
}

void write_log_value(vandrel::Env* env, const char* name, int32_t value) {
  char text[kValueTextBytes];
  std::snprintf(text, sizeof text, "%s=%d", name != nullptr ? name : kEmptyText, static_cast<int>(value));
  write_log(env, text);
}
