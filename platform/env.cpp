/*
 * Keeps the process-wide choice of Env and supplies the platform-neutral Env defaults, built on
 * its other virtual calls and the standard library.
 */
#include "platform/env.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/engine_options.h"

namespace vandrel {

Env* default_platform_env();  // defined by the operating system's implementation

namespace {
Env* installed_env = nullptr;
}

Env* Env::Default() { return installed_env != nullptr ? installed_env : default_platform_env(); }

void Env::SetDefaultForTesting(Env* env) { installed_env = env; }

Env* Env::System() { return default_platform_env(); }

EngineOptions EngineOptions::FromProcess() {
  EngineOptions options;
  options.env = Env::Default();
  // Asked of the Env just chosen, so an installed one also decides the scratch root.
  if (!options.env->GetVariable("ROOTDIR", &options.scratch_root)) options.scratch_root.clear();
  return options;
}

int64_t Env::ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error) {
  // Moving by 0 from the current position only reports it; an unseekable descriptor fails here,
  // before any read.
  const int64_t saved = SeekFile(fd, 0, 1, error);
  if (saved < 0) return -1;
  const int64_t at = SeekFile(fd, offset, 0, error);
  if (at != offset) {
    if (at >= 0) *error = EINVAL;
    return -1;
  }
  char* out = static_cast<char*>(buffer);
  int64_t got = 0;
  while (got < n) {
    const int64_t r = ReadFile(fd, out + got, n - got, error);
    if (r < 0) {
      got = -1;
      break;
    }
    if (r == 0) break;
    got += r;
  }
  // Putting the position back cannot lose what was read.
  int ignored = 0;
  // A separate error variable keeps a failed read's number in *error.
  SeekFile(fd, saved, 0, &ignored);
  return got;
}

bool Env::RemoveFolderTree(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::error_code error;
  // The error_code overload reports file system errors without throwing; a missing path counts as
  // success.
  std::filesystem::remove_all(std::filesystem::path(path), error);
  return !error;
}

}  // namespace vandrel
