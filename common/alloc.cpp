#include "common/alloc.h"

#include <cstdlib>
#include <utility>

namespace vandrel {
namespace {
std::function<bool(size_t)>& failure_hook() {
  static std::function<bool(size_t)> hook;
  return hook;
}
}  // namespace

void* try_alloc(size_t n) {
  if (failure_hook() && failure_hook()(n)) return nullptr;
  // malloc(0) may yield nullptr; a zero-byte buffer still counts as had.
  return std::malloc(n == 0 ? 1 : n);
}

void* try_realloc(void* p, size_t n) {
  if (failure_hook() && failure_hook()(n)) return nullptr;
  return std::realloc(p, n == 0 ? 1 : n);
}

void free_buffer(void* p) { std::free(p); }

void set_alloc_failure_hook(std::function<bool(size_t)> hook) { failure_hook() = std::move(hook); }

}  // namespace vandrel
