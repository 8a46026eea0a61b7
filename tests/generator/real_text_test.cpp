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
#include <charconv>
#include <vector>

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

// What a bound's and a predicted value's texts are by definition: the
// "%lf" text when it reads back as the value (exactly, or within a part in
// a million), else the shortest text that reads back exactly.
std::string defined_text(double value, bool exact) {
  const std::string fixed = printf_text(value);
  if (!std::isfinite(value)) return formatted(value);
  const double back = std::strtod(fixed.c_str(), nullptr);
  if (exact ? back == value : std::fabs(back - value) <= std::fabs(value) * 1e-6) return fixed;
  char shortest[64];
  auto [end, ec] = std::to_chars(shortest, shortest + sizeof shortest, value);
  EXPECT_EQ(ec, std::errc()) << value;
  return std::string(shortest, end);
}

std::string bound_text(double value, size_t size = 512) {
  std::string buffer(size, '\x7f');
  const size_t n = format_real_bound(value, buffer.data(), size);
  EXPECT_EQ(n, std::strlen(buffer.c_str())) << value;
  return buffer.c_str();
}

std::string output_text(double value) {
  char buffer[512];
  const size_t n = format_real_output(value, buffer, sizeof buffer);
  EXPECT_EQ(n, std::strlen(buffer)) << value;
  return buffer;
}

TEST(RealText, BoundAndOutputTextsAreTheDefinedOnes) {
  // Values below about 2^30 take a quicker way than others; the edges of
  // that way: signs, ties at the sixth decimal (1/128 is 0.0078125
  // exactly), values that are nearly a whole number of millionths or
  // nearly halfway between two, and magnitudes on either side of 2^30.
  std::vector<double> cases = {0.0,       -0.0,      1.0,        -1.5,      0.0078125, -0.0078125,
                               0.0000005, 0.0000015, -0.0000004, 1e-7,      0.1 + 0.2, 58.7312345,
                               108.43370350000001,   112.03,     -112.03,   999999.999999,
                               1073741823.999999,    1073741824.0, 1073741824.000001, -1073741823.5,
                               123456789.123456789,  1e15,       1e22,      5e-324,    2.4500000476837158};
  for (double base : {112.03, 0.000001, 1073741823.0, 536870911.999999}) {
    double up = base, down = base;
    for (int i = 0; i < 4; ++i) {
      up = std::nextafter(up, 1e300);
      down = std::nextafter(down, -1e300);
      cases.push_back(up);
      cases.push_back(down);
    }
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) cases.push_back(value);
    const int64_t whole = static_cast<int64_t>(rng() % 4000000001) - 2000000000;
    cases.push_back(static_cast<double>(whole) / static_cast<double>(1 + rng() % 1000000));
    cases.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000001) - 1000000000) / 1e6);
    // Halfway between two millionths, or nearly: "%lf" rounds the exact
    // binary value.
    const double half = (static_cast<double>(rng() % 2000000000000) + 0.5) / 1e6;
    cases.push_back(half);
    cases.push_back(-std::nextafter(half, 0.0));
  }
  for (double value : cases) {
    ASSERT_EQ(bound_text(value), defined_text(value, true)) << value;
    ASSERT_EQ(output_text(value), defined_text(value, false)) << value;
    ASSERT_EQ(formatted(value), printf_text(value)) << value;
  }
  // A buffer too small for the whole text: as before, the cut "%lf" text
  // when it reads back as the value.
  EXPECT_EQ(bound_text(1234.0, 6), "1234.");
  EXPECT_EQ(bound_text(1234.5, 6), "1234.");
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
