// Scratch file names: <scratch root>/temp/ds/DtStTmp.<n><ext>, n drawn from the
// process-wide counter nTempFileStack and skipping names that exist.
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/messages.h"
#include "platform/env.h"
#include "scratch/VMEM.h"
#include "scratch/debug_log.h"
#include "scratch/fatal.h"

uint32_t nTempFileStack = 1;

namespace {

constexpr size_t kNameBytes = 1024;
constexpr uint32_t kCounterWrap = 5000000;
constexpr uint32_t kCounterLogEvery = 10000;

constexpr char kLogCounter[] = "DataSheet:get_one_temp_file:nTempFileStack";
constexpr char kLogNameTaken[] = "DataSheet::DataSheet::failed to make new one tempFile nTempFileStack";

// <scratch root>/temp/ds; the process ends when there is no scratch root.
// The folder is neither created nor tested here.
std::string scratch_folder_or_die(const vandrel::EngineOptions& options) {
  if (options.scratch_root.empty()) fatal_error(options.env, msg::kMsgRootDirMissing);
  return options.scratch_folder();
}

// What every naming does once before it looks for a free name.
void begin_naming(vandrel::Env* env) {
  if (nTempFileStack >= kCounterWrap) nTempFileStack = 1;
  if (pDebugMsgPath != nullptr && nTempFileStack % kCounterLogEvery == 0) {
    write_log_value(env, kLogCounter, static_cast<int32_t>(nTempFileStack));
  }
}

void log_name_taken(vandrel::Env* env) {
  if (pDebugMsgPath != nullptr) write_log_value(env, kLogNameTaken, static_cast<int32_t>(nTempFileStack));
}

// The next counter value whose name does not exist, into `out`; the counter
// then holds the value after it. A name that would not fit is refused as the
// empty text.
void next_free_name(vandrel::Env* env, const std::string& folder, char* out, const char* ext) {
  for (;;) {
    int length = std::snprintf(out, kNameBytes, "%s/DtStTmp.%lu%s", folder.c_str(),
                               static_cast<unsigned long>(nTempFileStack), ext != nullptr ? ext : "");
    ++nTempFileStack;
    if (length < 0 || static_cast<size_t>(length) >= kNameBytes) {
      out[0] = '\0';
      return;
    }
    if (!env->PathExists(out)) return;
    log_name_taken(env);
  }
}

}  // namespace

void get_one_temp_file(const vandrel::EngineOptions& options, char* out, const char* ext) {
  std::string folder = scratch_folder_or_die(options);
  begin_naming(options.env);
  next_free_name(options.env, folder, out, ext);
}

int create_scratch_file(const vandrel::EngineOptions& options, char* out, const char* ext, int* error) {
  std::string folder = scratch_folder_or_die(options);
  begin_naming(options.env);
  vandrel::FileOpenOptions open_options{
      .write = true, .create = true, .exclusive = true, .sequential = true, .deny_write = true};
  for (;;) {
    next_free_name(options.env, folder, out, ext);
    if (out[0] == '\0') {
      *error = ENAMETOOLONG;
      return -1;
    }
    int fd = options.env->OpenFile(out, open_options, error);
    if (fd >= 0 || *error != EEXIST) return fd;
    // Taken since the test (another process sharing the root): try the next.
    log_name_taken(options.env);
  }
}
