// Sizes of the large working buffers of the table engine and the
// generator: the text pool, the margin of a file image, the section, write
// and record buffers, the generator's text blocks. Each is written at its
// full size through working_buffer(). A fuzzing build defines
// VANDREL_SMALL_BUFFERS, which caps every one at 64 KB, so that an
// execution on an input of a few kilobytes neither maps nor clears
// megabytes; on such inputs the bytes read, kept and written are the same,
// only the number of pieces they pass in differs.
#pragma once

#include <cstdint>

namespace vandrel {

constexpr int64_t working_buffer(int64_t bytes) {
#ifdef VANDREL_SMALL_BUFFERS
  constexpr int64_t kSmall = int64_t{64} << 10;
  return bytes < kSmall ? bytes : kSmall;
#else
  return bytes;
#endif
}

}  // namespace vandrel
