#include "generator/sql_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vandrel::sql {

namespace {

bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Appends `text`, writing every single-byte `special` twice.
void append_doubling(std::string* out, std::string_view text, char special, char second = '\0') {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = sjis_char_length(text.substr(i));
    if (n == 1 && (text[i] == special || (second != '\0' && text[i] == second))) out->push_back(text[i]);
    out->append(text.data() + i, n);
    i += n;
  }
}

bool equal_ignoring_case(const char* style, const char* word) {
  for (; *style != '\0' && *word != '\0'; ++style, ++word)
    if (upper(static_cast<unsigned char>(*style)) != static_cast<unsigned char>(*word)) return false;
  return *style == '\0' && *word == '\0';
}

// The reserved words, one list per database (upper case, sorted byte-wise).
constexpr std::string_view kMsWords[] = {
#include "generator/reserved_ms.inc"
};
constexpr std::string_view kMysqlWords[] = {
#include "generator/reserved_mysql.inc"
};
constexpr std::string_view kOracleWords[] = {
#include "generator/reserved_oracle.inc"
};
constexpr std::string_view kStandardWords[] = {
#include "generator/reserved_standard.inc"
};

// Byte-wise order of texts with ASCII letters taken in upper case (the
// lists are upper case already).
bool less_ignoring_case(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return upper(static_cast<unsigned char>(x)) < upper(static_cast<unsigned char>(y));
  });
}

}  // namespace

Dialect dialect_of(const char* style) {
  if (style == nullptr || equal_ignoring_case(style, "MS")) return Dialect::kMs;
  if (equal_ignoring_case(style, "MYSQL")) return Dialect::kMysql;
  if (equal_ignoring_case(style, "ORACLE")) return Dialect::kOracle;
  if (equal_ignoring_case(style, "POSTGRESQL")) return Dialect::kPostgresql;
  if (equal_ignoring_case(style, "SQLITE")) return Dialect::kSqlite;
  return Dialect::kStandard;
}

size_t sjis_char_length(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() >= 2 && is_lead_byte(static_cast<unsigned char>(text[0])) &&
      is_trail_byte(static_cast<unsigned char>(text[1])))
    return 2;
  return 1;
}

std::span<const std::string_view> reserved_words(Dialect dialect) {
  switch (dialect) {
    case Dialect::kMs:
      return kMsWords;
    case Dialect::kMysql:
      return kMysqlWords;
    case Dialect::kOracle:
      return kOracleWords;
    case Dialect::kPostgresql:
    case Dialect::kSqlite:
    case Dialect::kStandard:
      break;
  }
  return kStandardWords;
}

bool is_reserved_word(std::string_view name, Dialect dialect) {
  std::span<const std::string_view> words = reserved_words(dialect);
  auto at = std::lower_bound(words.begin(), words.end(), name, less_ignoring_case);
  return at != words.end() && !less_ignoring_case(name, *at);
}

bool is_plain_identifier(std::string_view name, Dialect dialect) {
  if (name.empty() || is_digit(static_cast<unsigned char>(name[0]))) return false;
  size_t i = 0;
  while (i < name.size()) {
    size_t n = sjis_char_length(name.substr(i));
    auto c = static_cast<unsigned char>(name[i]);
    if (n == 1) {
      bool katakana = c >= 0xA1 && c <= 0xDF && dialect != Dialect::kMysql;
      if (!is_ascii_letter(c) && !is_digit(c) && c != '_' && !katakana) return false;
    }
    i += n;
  }
  return !is_reserved_word(name, dialect);
}

void append_identifier(std::string* out, std::string_view name, Dialect dialect) {
  if (is_plain_identifier(name, dialect)) {
    out->append(name);
    return;
  }
  append_delimited_identifier(out, name, dialect);
}

void append_delimited_identifier(std::string* out, std::string_view name, Dialect dialect) {
  switch (dialect) {
    case Dialect::kMs:
      out->push_back('[');
      append_doubling(out, name, ']');
      out->push_back(']');
      return;
    case Dialect::kMysql:
      out->push_back('`');
      append_doubling(out, name, '`');
      out->push_back('`');
      return;
    case Dialect::kOracle:
    case Dialect::kPostgresql:
    case Dialect::kSqlite:
    case Dialect::kStandard:
      break;
  }
  out->push_back('"');
  append_doubling(out, name, '"');
  out->push_back('"');
}

void append_literal_body(std::string* out, std::string_view text, Dialect dialect) {
  append_doubling(out, text, '\'', dialect == Dialect::kMysql ? '\\' : '\0');
}

bool is_number_literal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

size_t in_list_limit(Dialect dialect) {
  // ORA-01795: at most 1,000 expressions in a list.
  return dialect == Dialect::kOracle ? 1000 : 0;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    size_t n = sjis_char_length(a.substr(i));
    if (n == 2) {
      if (a.compare(i, 2, b.substr(i, 2)) != 0) return false;
    } else if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace vandrel::sql
