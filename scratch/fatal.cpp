#include "scratch/fatal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/format_text.h"
#include "platform/env.h"

namespace {

struct LiveFile {
  std::string path;
  int fd;
  bool operator==(const char* other) const { return path == other; }
};

// Never destroyed: a scratch pair may outlive the static destructors.
std::vector<LiveFile>& live_scratch_files() {
  static auto* files = new std::vector<LiveFile>();
  return *files;
}

}  // namespace

void register_scratch_file(const char* path, int fd) {
  if (path != nullptr && path[0] != '\0') live_scratch_files().push_back(LiveFile{path, fd});
}

void unregister_scratch_file(const char* path) {
  if (path == nullptr) return;
  auto& files = live_scratch_files();
  auto found = std::find(files.rbegin(), files.rend(), path);
  if (found != files.rend()) files.erase(std::next(found).base());
}

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vandrel::format_text_v(format, args);
  va_end(args);

  vandrel::Env* env = vandrel::Env::Default();
  int error = 0;
  for (const LiveFile& file : live_scratch_files()) {
    if (file.fd >= 0) env->CloseFile(file.fd, &error);
  }
  for (const LiveFile& file : live_scratch_files()) env->RemoveFile(file.path.c_str());
  live_scratch_files().clear();
  // Shown on standard error where there is no message box: as the console
  // shows the other messages.
  env->FatalExit(vandrel::console_error_text(text).c_str(), 1);
  std::_Exit(1);  // only reached if an Env's FatalExit came back
}
