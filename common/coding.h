// Little-endian fields of the table file and the column-group files. Cells
// are copied as bytes; these helpers are for the fields the code itself
// reads or writes.
#pragma once

#include <cstdint>
#include <cstring>

namespace vandrel {

inline void encode_fixed32(char* dst, uint32_t value) {
  unsigned char* p = reinterpret_cast<unsigned char*>(dst);
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t decode_fixed32(const char* src) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void encode_fixed64(char* dst, uint64_t value) {
  encode_fixed32(dst, static_cast<uint32_t>(value));
  encode_fixed32(dst + 4, static_cast<uint32_t>(value >> 32));
}

inline uint64_t decode_fixed64(const char* src) {
  return static_cast<uint64_t>(decode_fixed32(src)) |
         (static_cast<uint64_t>(decode_fixed32(src + 4)) << 32);
}

inline void encode_int32(char* dst, int32_t value) { encode_fixed32(dst, static_cast<uint32_t>(value)); }
inline int32_t decode_int32(const char* src) { return static_cast<int32_t>(decode_fixed32(src)); }

inline void encode_double(char* dst, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  encode_fixed64(dst, bits);
}

inline double decode_double(const char* src) {
  uint64_t bits = decode_fixed64(src);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace vandrel
