// Pieces shared by the table file reader and writer (TableFile.cpp,
// CategorySection.cpp, ColumnMajor.cpp). Not for use outside datasheet/.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class DataSheet;

namespace table_file {

// Receives the bytes of a table file in order; false when they could not
// be written.
using ByteSink = std::function<bool(const char* bytes, int64_t n)>;

// The name lines and the category section, in file layout.
bool write_names_to(DataSheet& sheet, const ByteSink& sink);
bool write_section_to(DataSheet& sheet, const ByteSink& sink);

// printf-style text for sLoadError.
inline std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// A number field: leading white space, an optional sign, then digits; the
// first other character ends it. False when there is no digit or the value
// does not fit in 32 bits.
inline bool parse_int32(const char* text, int32_t* value) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace table_file
