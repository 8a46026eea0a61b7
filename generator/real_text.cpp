#include "generator/real_text.h"

#include <charconv>
#include <cmath>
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

// Below this magnitude a double's spacing times a million is under 0.125,
// so the whole number of millionths nearest the value is the one "%lf"
// rounds to whenever that number reads back as the value.
constexpr double kExactMillionthsLimit = 1073741824.0;  // 2^30

// The "%lf" text of a value that is a whole number of millionths, made
// from that number: most bounds and predicted values are short decimals,
// and this costs a fraction of the general conversion and its read-back.
// 0 when the value is not one (the text would not read back as the value,
// or it is too large) or the buffer cannot hold the text.
size_t format_exact_millionths(double value, char* buffer, size_t size) {
  if (!(std::fabs(value) < kExactMillionthsLimit)) return 0;
  const long long millionths = std::llround(value * 1e6);
  if (static_cast<double>(millionths) / 1e6 != value) return 0;
  // Sign, up to ten digits, the point and six decimals.
  char text[20];
  char* end = text + sizeof text;
  char* p = end;
  unsigned long long rest = static_cast<unsigned long long>(millionths < 0 ? -millionths : millionths);
  for (int i = 0; i < 6; ++i, rest /= 10) *--p = static_cast<char>('0' + rest % 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  // -0.0 and small negatives print their sign, as "%lf" does.
  if (std::signbit(value)) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  if (n >= size) return 0;
  std::memcpy(buffer, p, n);
  buffer[n] = '\0';
  return n;
}

}  // namespace

size_t format_real(double value, char* buffer, size_t size) {
  if (std::isinf(value)) return copy_text(value < 0 ? kNegativeInfinityText : kPositiveInfinityText, buffer, size);
  if (std::isnan(value)) return copy_text(std::signbit(value) ? kNegativeNanText : kQuietNanText, buffer, size);
  if (size_t n = format_exact_millionths(value, buffer, size)) return n;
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

size_t format_real_bound(double value, char* buffer, size_t size) {
  if (size_t n = format_exact_millionths(value, buffer, size)) return n;
  // Below the limit, a value that is not a whole number of millionths has
  // no "%lf" text that reads back as it (given room for that text: a
  // buffer too small for it may still hold a cut text that does).
  const bool fixed_cannot_read_back = std::fabs(value) < kExactMillionthsLimit && size >= 32;
  if (!fixed_cannot_read_back) {
    size_t n = format_real(value, buffer, size);
    if (!std::isfinite(value)) return n;
    double back = 0;
    auto [end, ec] = std::from_chars(buffer, buffer + n, back);
    if (ec == std::errc() && end == buffer + n && back == value) return n;
  }
  auto [shortest_end, shortest_ec] = std::to_chars(buffer, buffer + size - 1, value);
  if (shortest_ec != std::errc()) return format_real(value, buffer, size);
  *shortest_end = '\0';
  return static_cast<size_t>(shortest_end - buffer);
}

size_t format_real_output(double value, char* buffer, size_t size) {
  // A whole number of millionths reads back exactly.
  if (size_t n = format_exact_millionths(value, buffer, size)) return n;
  size_t n = format_real(value, buffer, size);
  if (!std::isfinite(value)) return n;
  double back = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + n, back);
  if (ec == std::errc() && end == buffer + n && std::fabs(back - value) <= std::fabs(value) * 1e-6) return n;
  auto [shortest_end, shortest_ec] = std::to_chars(buffer, buffer + size - 1, value);
  if (shortest_ec != std::errc()) return format_real(value, buffer, size);
  *shortest_end = '\0';
  return static_cast<size_t>(shortest_end - buffer);
}

bool is_non_finite_text(std::string_view text) {
  return text == kPositiveInfinityText || text == kNegativeInfinityText || text == kQuietNanText ||
         text == kNegativeNanText;
}

}  // namespace vandrel
