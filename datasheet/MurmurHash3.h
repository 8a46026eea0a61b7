// MurmurHash3, x86 32-bit variant: the hash of the category dictionary.
#pragma once

#include <cstdint>

// Hash of `len` bytes at `key` (blocks of 4 bytes read little-endian, the
// tail bytes taken as unsigned) with the given seed.
uint32_t MurmurHash3_x86_32(const void* key, int len, uint32_t seed);
