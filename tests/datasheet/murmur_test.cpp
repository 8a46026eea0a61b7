// MurmurHash3_x86_32 against the published test vectors of the algorithm.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datasheet/MurmurHash3.h"

namespace {

TEST(MurmurHash3, PublishedVectors) {
  const struct {
    std::string input;
    uint32_t seed;
    uint32_t hash;
  } cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xFFFFFFFF, 0x81F16F39},
      {std::string(4, '\0'), 0, 0x2362F9DE},
      {std::string(3, '\0'), 0, 0x85F0B427},
      {std::string(2, '\0'), 0, 0x30F4C306},
      {std::string(1, '\0'), 0, 0x514E28B7},
      {"\xFF\xFF\xFF\xFF", 0, 0x76293B50},
      {"\x21\x43\x65\x87", 0, 0xF55B516B},
      {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
      {"\x21\x43\x65", 0, 0x7E4A8634},
      {"\x21\x43", 0, 0xA0F7B07A},
      {"\x21", 0, 0x72661CF4},
      {"aaaa", 0x9747B28C, 0x5A97808A},
      {"aaa", 0x9747B28C, 0x283E0130},
      {"aa", 0x9747B28C, 0x5D211726},
      {"a", 0x9747B28C, 0x7FA09EA6},
      {"abcd", 0x9747B28C, 0xF0478627},
      {"abc", 0x9747B28C, 0xC84A62DD},
      {"ab", 0x9747B28C, 0x74875592},
      {"Hello, world!", 0x9747B28C, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MurmurHash3_x86_32(c.input.data(), static_cast<int>(c.input.size()), c.seed), c.hash)
        << "input of " << c.input.size() << " bytes, seed " << c.seed;
  }
}

// Blocks are read byte by byte: any alignment of the key gives the same hash.
TEST(MurmurHash3, UnalignedKey) {
  const char text[] = "xHello, world!";
  EXPECT_EQ(MurmurHash3_x86_32(text + 1, 13, 0x9747B28C), 0x24884CBAu);
}

}  // namespace
