#include "kvt/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vandrel::kvt {

std::string format_real(double value) {
  // Spelled out rather than left to to_chars, whose texts for the special
  // values are not fixed by the language.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

NumberError parse_real(std::string_view text, double* value) {
  if (text.empty()) return NumberError::kEmpty;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) return NumberError::kOutOfRange;
  if (result.ec != std::errc() || result.ptr != end) return NumberError::kNotANumber;
  return NumberError::kNone;
}

NumberError parse_int(std::string_view text, int32_t* value) {
  if (text.empty()) return NumberError::kEmpty;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value, 10);
  if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
    return NumberError::kOutOfRange;
  }
  if (result.ec != std::errc() || result.ptr != end) return NumberError::kNotANumber;
  return NumberError::kNone;
}

}  // namespace vandrel::kvt
