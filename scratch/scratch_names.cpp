// Scratch file names: <ROOTDIR>/temp/ds/DtStTmp.<n><ext>, n drawn from the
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

vandrel::Env* env() { return vandrel::Env::Default(); }

// <ROOTDIR>/temp/ds; the process ends when ROOTDIR is missing. The folder is
// neither created nor tested here.
std::string scratch_folder_or_die() {
  std::string folder;
  if (!env()->GetVariable("ROOTDIR", &folder)) fatal_error(msg::kMsgRootDirMissing);
  folder += "/temp/ds";
  return folder;
}

// What every naming does once before it looks for a free name.
void begin_naming() {
  if (nTempFileStack >= kCounterWrap) nTempFileStack = 1;
  if (pDebugMsgPath != nullptr && nTempFileStack % kCounterLogEvery == 0) {
    write_log_value(kLogCounter, static_cast<int32_t>(nTempFileStack));
  }
}

void log_name_taken() {
  if (pDebugMsgPath != nullptr) write_log_value(kLogNameTaken, static_cast<int32_t>(nTempFileStack));
}

// The next counter value whose name does not exist, into `out`; the counter
// then holds the value after it. A name that would not fit is refused as the
// empty text.
void next_free_name(const std::string& folder, char* out, const char* ext) {
  for (;;) {
    int length = std::snprintf(out, kNameBytes, "%s/DtStTmp.%lu%s", folder.c_str(),
                               static_cast<unsigned long>(nTempFileStack), ext != nullptr ? ext : "");
    ++nTempFileStack;
    if (length < 0 || static_cast<size_t>(length) >= kNameBytes) {
      out[0] = '\0';
      return;
    }
    if (!env()->PathExists(out)) return;
    log_name_taken();
  }
}

}  // namespace

void get_one_temp_file(char* out, const char* ext) {
  std::string folder = scratch_folder_or_die();
  begin_naming();
  next_free_name(folder, out, ext);
}

int create_scratch_file(char* out, const char* ext, int* error) {
  std::string folder = scratch_folder_or_die();
  begin_naming();
  vandrel::FileOpenOptions options{
      .write = true, .create = true, .exclusive = true, .sequential = true, .deny_write = true};
  for (;;) {
    next_free_name(folder, out, ext);
    if (out[0] == '\0') {
      *error = ENAMETOOLONG;
      return -1;
    }
    int fd = env()->OpenFile(out, options, error);
    if (fd >= 0 || *error != EEXIST) return fd;
    // Taken since the test (another process sharing ROOTDIR): try the next.
    log_name_taken();
  }
}
