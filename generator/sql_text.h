// How texts from a rule table are written into SQL: names as identifiers
// (bare when plainly safe, delimited otherwise), texts as string literal
// bodies, bounds as numeric literals. Texts are Shift-JIS byte strings: the
// second byte of a double-byte character is never taken for a single-byte
// character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::sql {

// The dialect decides the closing clause, the alias form, the identifier
// delimiters and whether a backslash escapes inside a literal.
enum class Dialect {
  kMs,        // style exactly "MS"
  kMysql,     // style exactly "MYSQL"
  kStandard,  // any other style
};

Dialect dialect_of(const char* style);

// 2 when `text` starts with a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC)
// followed by a trail byte (0x40-0x7E, 0x80-0xFC), else 1 (0 for an empty
// text).
size_t sjis_char_length(std::string_view text);

// A name that is written bare: only ASCII letters, digits, "_", Shift-JIS
// double-byte characters and (except for MYSQL) single-byte katakana
// 0xA1-0xDF, not starting with a digit, not empty.
bool is_plain_identifier(std::string_view name, Dialect dialect);

// Appends `name`, bare or delimited: MS [name] with "]" doubled, MYSQL
// `name` with "`" doubled, any other style "name" with the quote doubled.
void append_identifier(std::string* out, std::string_view name, Dialect dialect);

// Appends `text` as the inside of an apostrophe-quoted literal: apostrophes
// doubled, and for MYSQL backslashes doubled too.
void append_literal_body(std::string* out, std::string_view text, Dialect dialect);

// A plain decimal number: optional sign, digits with an optional fraction
// (at least one digit in all), optional exponent.
bool is_number_literal(std::string_view text);

}  // namespace vandrel::sql
