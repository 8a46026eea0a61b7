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

}  // namespace

void init_debug_log() {
  bDebugMsgPathRead = true;
  pDebugMsgPath = nullptr;
  std::string value =
      vandrel::Env::Default()->GetProfileString("kovrant.ini", "script", "debug_msg_path", kNotFound);
  // Empty, the default, or a path too long for the buffer: logging stays
  // off. A long path is refused rather than cut to some other file's name.
  if (value.empty() || value == kNotFound || value.size() >= kTextBytes) return;
  FILE* probe = std::fopen(value.c_str(), "a");
  if (probe == nullptr) return;
  std::fclose(probe);
  char* path = static_cast<char*>(vandrel::try_alloc(kTextBytes));
  if (path == nullptr) return;
  std::memcpy(path, value.c_str(), value.size() + 1);
  pDebugMsgPath = path;
}

void make_timestamp(char* buffer) {
  std::string text = vandrel::Env::Default()->LocalTimeText();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  size_t length = std::min(text.size(), kTextBytes - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

void write_log(const char* text) {
  char stamp[kTextBytes];
  make_timestamp(stamp);
  if (pDebugMsgPath == nullptr) return;
  FILE* log = std::fopen(pDebugMsgPath, "a");
  if (log == nullptr) return;
  std::fprintf(log, "<%s>%s\n", stamp, text != nullptr ? text : kEmptyText);
  std::fclose(log);
}

void write_log_value(const char* name, int32_t value) {
  char text[kValueTextBytes];
  std::snprintf(text, sizeof text, "%s=%d", name != nullptr ? name : kEmptyText, static_cast<int>(value));
  write_log(text);
}
