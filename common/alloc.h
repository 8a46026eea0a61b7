// Allocation that reports failure instead of throwing. The table engine
// handles a failed allocation where it makes it (a shrinking retry, spilling
// to a file, or a fatal message), so every buffer whose failure it handles
// comes from here; tests install a failure hook to exercise those paths.
#pragma once

#include <cstddef>
#include <functional>
#include <new>

namespace vandrel {

// A buffer of n bytes (n may be 0), or nullptr when memory cannot be had or
// the test hook refuses it. Release with free_buffer.
void* try_alloc(size_t n);
// Resizes like realloc; nullptr (and the old buffer kept) on failure.
void* try_realloc(void* p, size_t n);
void free_buffer(void* p);

// Releases a buffer from try_alloc: the deleter of a std::unique_ptr that
// owns one.
struct FreeBuffer {
  void operator()(void* p) const { free_buffer(p); }
};

template <typename T>
T* try_alloc_array(size_t count) {
  if (count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T*>(try_alloc(count * sizeof(T)));
}

// The allocator of a container that may grow to megabytes (a list per rule
// or per row): its storage comes from try_alloc, so that a large one is
// backed by large pages; std::bad_alloc when memory cannot be had.
template <typename T>
struct BufferAllocator {
  using value_type = T;
  BufferAllocator() = default;
  template <typename U>
  BufferAllocator(const BufferAllocator<U>&) {}
  T* allocate(size_t count) {
    T* p = try_alloc_array<T>(count);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void deallocate(T* p, size_t) { free_buffer(p); }
  template <typename U>
  bool operator==(const BufferAllocator<U>&) const {
    return true;
  }
};

// Test seam: while a hook is set, it is asked before every allocation with
// the requested size and returns true to make that allocation fail. An
// empty function removes the hook.
void set_alloc_failure_hook(std::function<bool(size_t)> hook);

}  // namespace vandrel
