#include "generator/real_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vandrel {

namespace {

size_t copy_text(const char* text, char* buffer, size_t size) {
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return n;
}

// Below this product every whole number plus a half is a double.
constexpr double kScaledLimit = 1125899906842624.0;  // 2^50

// The number of millionths that "%lf" writes for `value` (its sign aside),
// found without the general conversion. Rounding the product value * 1e6
// keeps its order with every whole number plus a half below the limit, as
// those are doubles: a product above (below) such a half comes from an
// exact product above (below) it, and only a product that is a half
// leaves the side open. False then, and for a product beyond the limit
// (or not a number): the general conversion decides.
bool fixed_millionths(double value, uint64_t* millionths) {
  const double scaled = std::fabs(value) * 1e6;
  if (!(scaled < kScaledLimit)) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;  // exact
  if (fraction == 0.5) return false;
  *millionths = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  return true;
}

// The "%lf" text of `millionths` millionths, negative when `value` is (a
// negative value that rounds to 0 prints its sign, as "%lf" does). 0 when
// the buffer cannot hold it.
size_t write_millionths(double value, uint64_t millionths, char* buffer, size_t size) {
  // Sign, up to ten digits, the point and six decimals; two digits at a
  // time.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  uint32_t decimals = static_cast<uint32_t>(millionths % 1000000);
  for (int i = 0; i < 3; ++i, decimals /= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (decimals % 100), 2);
  }
  *--p = '.';
  uint64_t whole = millionths / 1000000;
  while (whole >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * whole, 2);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  if (std::signbit(value)) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  if (n >= size) return 0;
  std::memcpy(buffer, p, n);
  buffer[n] = '\0';
  return n;
}

// What the "%lf" text of `millionths` reads back as: the division is
// rounded once, exactly as reading the decimal text rounds it.
double read_back(double value, uint64_t millionths) {
  const double back = static_cast<double>(millionths) / 1e6;
  return std::signbit(value) ? -back : back;
}

}  // namespace

size_t format_real(double value, char* buffer, size_t size) {
  if (std::isinf(value)) return copy_text(value < 0 ? kNegativeInfinityText : kPositiveInfinityText, buffer, size);
  if (std::isnan(value)) return copy_text(std::signbit(value) ? kNegativeNanText : kQuietNanText, buffer, size);
  uint64_t millionths = 0;
  if (fixed_millionths(value, &millionths)) {
    if (size_t n = write_millionths(value, millionths, buffer, size)) return n;
  }
  // "%lf" is fixed notation with six decimals; to_chars with that format
  // and precision writes the same characters, several times faster. A text
  // that does not fit goes through snprintf, which cuts it as before.
  if (size > 1) {
    auto [end, ec] = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, 6);
    if (ec == std::errc()) {
      *end = '\0';
      return static_cast<size_t>(end - buffer);
    }
  }
  int n = std::snprintf(buffer, size, "%lf", value);
  if (n < 0) return copy_text("", buffer, size);
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

namespace {

// The shortest text that reads back as `value`, or the "%lf" text where
// that does not fit.
size_t format_shortest(double value, char* buffer, size_t size) {
  if (size < 2) return format_real(value, buffer, size);
  auto [end, ec] = std::to_chars(buffer, buffer + size - 1, value);
  if (ec != std::errc()) return format_real(value, buffer, size);
  *end = '\0';
  return static_cast<size_t>(end - buffer);
}

// The "%lf" text when `keeps(read back value)`, else the shortest text
// that reads back exactly.
template <typename Keeps>
size_t format_kept_or_shortest(double value, char* buffer, size_t size, Keeps keeps) {
  if (!std::isfinite(value)) return format_real(value, buffer, size);
  uint64_t millionths = 0;
  // Room for any such text: a buffer too small for it may still hold a cut
  // text that reads back, which the general way below finds.
  if (size >= 32 && fixed_millionths(value, &millionths)) {
    if (keeps(read_back(value, millionths))) return write_millionths(value, millionths, buffer, size);
    return format_shortest(value, buffer, size);
  }
  const size_t n = format_real(value, buffer, size);
  double back = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + n, back);
  if (ec == std::errc() && end == buffer + n && keeps(back)) return n;
  return format_shortest(value, buffer, size);
}

}  // namespace

size_t format_real_bound(double value, char* buffer, size_t size) {
  return format_kept_or_shortest(value, buffer, size, [value](double back) { return back == value; });
}

size_t format_real_output(double value, char* buffer, size_t size) {
  return format_kept_or_shortest(value, buffer, size, [value](double back) {
    return std::fabs(back - value) <= std::fabs(value) * 1e-6;
  });
}

bool is_non_finite_text(std::string_view text) {
  return text == kPositiveInfinityText || text == kNegativeInfinityText || text == kQuietNanText ||
         text == kNegativeNanText;
}

}  // namespace vandrel
