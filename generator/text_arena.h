// Texts kept in large blocks, one bump allocation per text: a million cell
// texts cost a handful of allocations, not a million. A text lives as long
// as the arena.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "common/working_buffer.h"

namespace vandrel {

class TextArena {
 public:
  // A NUL-terminated copy of `text`; bad_alloc when memory cannot be had.
  char* store(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > left_) {
      size_t block = need > kBlockSize ? need : kBlockSize;
      // Not zeroed: every byte is written before it is read. A large block
      // comes on large pages (try_alloc).
      std::unique_ptr<char, FreeBuffer> fresh(BufferAllocator<char>().allocate(block));
      blocks_.push_back(std::move(fresh));
      next_ = blocks_.back().get();
      left_ = block;
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    next_ += need;
    left_ -= need;
    return at;
  }

 private:
  static constexpr size_t kBlockSize = static_cast<size_t>(working_buffer(int64_t{4} << 20));
  std::vector<std::unique_ptr<char, FreeBuffer>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace vandrel
