#include "common/live_files.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace vandrel {
namespace {

// More entries than any run keeps at once (two per live sheet, one new
// file, a few folders); an entry beyond them is simply not removed early.
constexpr int kSlots = 256;

struct Slot {
  // Owned copy of the path (malloc); null for a free slot. A slot is filled
  // before its path is published and emptied before the copy is freed, so a
  // handler that interrupts either step sees a whole entry or none.
  std::atomic<char*> path{nullptr};
  std::atomic<int> fd{-1};
  std::atomic<bool> folder{false};
};

Slot slots[kSlots];

void add(const char* path, int fd, bool folder) {
  if (path == nullptr || *path == '\0') return;
  const size_t n = std::strlen(path) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy == nullptr) return;
  std::memcpy(copy, path, n);
  for (Slot& slot : slots) {
    if (slot.path.load() != nullptr) continue;
    slot.fd.store(fd);
    slot.folder.store(folder);
    slot.path.store(copy);
    return;
  }
  std::free(copy);
}

void remove_entry(const char* path, bool folder) {
  if (path == nullptr) return;
  // The latest registration of the path goes first.
  for (int i = kSlots - 1; i >= 0; --i) {
    char* held = slots[i].path.load();
    if (held == nullptr || slots[i].folder.load() != folder || std::strcmp(held, path) != 0) continue;
    slots[i].path.store(nullptr);
    std::free(held);
    return;
  }
}

}  // namespace

void register_live_file(const char* path, int fd) { add(path, fd, false); }
void unregister_live_file(const char* path) { remove_entry(path, false); }
void register_live_folder(const char* path) { add(path, -1, true); }
void unregister_live_folder(const char* path) { remove_entry(path, true); }

void remove_live_files(Env* env) {
  int error = 0;
  for (Slot& slot : slots) {
    if (slot.path.load() == nullptr || slot.folder.load()) continue;
    const int fd = slot.fd.exchange(-1);
    if (fd >= 0) env->CloseFile(fd, &error);
  }
  for (Slot& slot : slots) {
    if (slot.folder.load()) continue;
    // The copy is left to the process's end: free is no business of a
    // signal handler.
    char* path = slot.path.exchange(nullptr);
    if (path != nullptr) env->RemoveFile(path);
  }
  // A folder inside another goes first; slots are reused, so their order
  // is no guide: a few passes, each removing what has become empty.
  for (int pass = 0; pass < 4; ++pass) {
    for (Slot& slot : slots) {
      char* path = slot.folder.load() ? slot.path.load() : nullptr;
      if (path != nullptr && env->RemoveFolder(path)) slot.path.store(nullptr);
    }
  }
  for (Slot& slot : slots) {
    if (slot.folder.load()) slot.path.store(nullptr);
  }
}

namespace {
// The Env of the interrupt handler: a handler takes no arguments.
std::atomic<Env*> interrupt_env{nullptr};
void remove_on_interrupt() { remove_live_files(interrupt_env.load()); }
}  // namespace

void remove_live_files_on_interrupt(Env* env) {
  interrupt_env.store(env);
  env->SetInterruptHandler(remove_on_interrupt);
}

}  // namespace vandrel
