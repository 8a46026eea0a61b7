// Cell texts of real values: the fast formatting must give exactly the
// characters of the C library's "%lf", the text the statement has always
// carried, for every kind of double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "generator/real_text.h"

namespace vandrel {
namespace {

std::string printf_text(double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%lf", value);
  return buffer;
}

std::string formatted(double value, size_t size = 512) {
  std::string buffer(size, '\x7f');
  size_t n = format_real(value, buffer.data(), size);
  EXPECT_EQ(n, std::strlen(buffer.c_str())) << value;
  return buffer.c_str();
}

TEST(RealText, FiniteValuesReadAsPrintfWrites) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.5,
                          2.45,
                          0.0000005,   // rounds half to even at the sixth decimal
                          0.0000015,
                          0.0000025,
                          -0.0000004,  // "-0.000000"
                          0.1 + 0.2,
                          123456789.123456789,
                          1e15,
                          1e22,
                          9007199254740993.0,
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::denorm_min(),
                          2.4500000476837158};
  for (double value : cases) EXPECT_EQ(formatted(value), printf_text(value)) << value;

  // Seeded doubles from every exponent range, and short decimals.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(formatted(value), printf_text(value)) << value;
    double decimal = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0;
    ASSERT_EQ(formatted(decimal), printf_text(decimal)) << decimal;
  }
}

TEST(RealText, NonFiniteAndShortBuffers) {
  EXPECT_EQ(formatted(std::numeric_limits<double>::infinity()), kPositiveInfinityText);
  EXPECT_EQ(formatted(-std::numeric_limits<double>::infinity()), kNegativeInfinityText);
  EXPECT_EQ(formatted(std::numeric_limits<double>::quiet_NaN()), kQuietNanText);
  // A buffer too small for the text keeps its beginning, as snprintf cuts.
  EXPECT_EQ(formatted(1234.5, 6), "1234.");
  EXPECT_EQ(formatted(1e300, 40), printf_text(1e300).substr(0, 39));
}

}  // namespace
}  // namespace vandrel
