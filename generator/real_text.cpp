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

}  // namespace

size_t format_real(double value, char* buffer, size_t size) {
  if (std::isinf(value)) return copy_text(value < 0 ? kNegativeInfinityText : kPositiveInfinityText, buffer, size);
  if (std::isnan(value)) return copy_text(std::signbit(value) ? kNegativeNanText : kQuietNanText, buffer, size);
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
  size_t n = format_real(value, buffer, size);
  if (!std::isfinite(value)) return n;
  double back = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + n, back);
  if (ec == std::errc() && end == buffer + n && back == value) return n;
  auto [shortest_end, shortest_ec] = std::to_chars(buffer, buffer + size - 1, value);
  if (shortest_ec != std::errc()) return format_real(value, buffer, size);
  *shortest_end = '\0';
  return static_cast<size_t>(shortest_end - buffer);
}

size_t format_real_output(double value, char* buffer, size_t size) {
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
