#include "common/alloc.h"

#include <cstdlib>
#include <utility>

#include "platform/env.h"

namespace vandrel {
namespace {
std::function<bool(size_t)>& failure_hook() {
  static std::function<bool(size_t)> hook;
  return hook;
}

// From this size on a buffer is backed by large pages where the system has
// them: row blocks, text pools, statements and the lists of rules of many
// megabytes are filled right after they are made, and a page fault per
// 4 KB costs more than the filling itself. A buffer is then a whole number
// of large pages, so smaller ones (the 1 MB file windows) keep small pages
// rather than take twice their size.
constexpr size_t kLargeBuffer = size_t{2} << 20;

void* advised(void* p, size_t n) {
  if (p != nullptr && n >= kLargeBuffer) Env::System()->AdviseLargeBuffer(p, n);
  return p;
}
}  // namespace

void* try_alloc(size_t n) {
  if (failure_hook() && failure_hook()(n)) return nullptr;
  if (n >= kLargeBuffer) return Env::System()->AllocateLargeBuffer(n);
  // malloc(0) may yield nullptr; a zero-byte buffer still counts as had.
  return std::malloc(n == 0 ? 1 : n);
}

void* try_realloc(void* p, size_t n) {
  if (failure_hook() && failure_hook()(n)) return nullptr;
  return advised(std::realloc(p, n == 0 ? 1 : n), n);
}

void free_buffer(void* p) { std::free(p); }

void set_alloc_failure_hook(std::function<bool(size_t)> hook) { failure_hook() = std::move(hook); }

}  // namespace vandrel
