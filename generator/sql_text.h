// How texts from a rule table are written into SQL: names as identifiers
// (bare when plainly safe, delimited otherwise), texts as string literal
// bodies, bounds as numeric literals. Texts are Shift-JIS byte strings: the
// second byte of a double-byte character is never taken for a single-byte
// character of its own.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::sql {

// The database a style word stands for. It decides the identifier
// delimiters, the reserved words, whether a backslash escapes inside a
// literal, how long an IN list may be, the guard before the statement and
// the size limits. (The INTO clause and the "name = CASE" alias form are
// not the dialect's: they belong to the style word "MS" exactly.)
enum class Dialect {
  kMs,          // "MS" in any case, and no style at all
  kMysql,       // "MYSQL" in any case
  kOracle,      // "ORACLE" in any case
  kPostgresql,  // "POSTGRESQL" in any case: the generic form
  kSqlite,      // "SQLITE" in any case: the generic form
  kStandard,    // any other style: the generic form
};

// The dialect of a style word, compared without regard to ASCII case; null
// stands for "MS".
Dialect dialect_of(const char* style);

// 2 when `text` starts with a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC)
// followed by a trail byte (0x40-0x7E, 0x80-0xFC), else 1 (0 for an empty
// text).
size_t sjis_char_length(std::string_view text);

// True when `name` is a reserved word of the dialect's database (compared
// without regard to ASCII case).
bool is_reserved_word(std::string_view name, Dialect dialect);
// The dialect's reserved words, upper case, in byte order (searched by
// halves).
std::span<const std::string_view> reserved_words(Dialect dialect);

// A name that is written bare: only ASCII letters, digits, "_", Shift-JIS
// double-byte characters and (except for MYSQL) single-byte katakana
// 0xA1-0xDF, not starting with a digit, not empty, and not a reserved word
// of the dialect.
bool is_plain_identifier(std::string_view name, Dialect dialect);

// Appends `name`, bare or delimited: MS [name] with "]" doubled, MYSQL
// `name` with "`" doubled, any other style "name" with the quote doubled.
void append_identifier(std::string* out, std::string_view name, Dialect dialect);
// Appends `name` delimited as above, even when it could stand bare.
void append_delimited_identifier(std::string* out, std::string_view name, Dialect dialect);

// Appends `text` as the inside of an apostrophe-quoted literal: apostrophes
// doubled, and for MYSQL backslashes doubled too.
void append_literal_body(std::string* out, std::string_view text, Dialect dialect);

// A plain decimal number: optional sign, digits with an optional fraction
// (at least one digit in all), optional exponent.
bool is_number_literal(std::string_view text);

// Category groups of more values than this are written as IN lists; smaller
// groups keep the OR list of equalities.
inline constexpr size_t kInListThreshold = 8;
// The most values one IN list may hold in the dialect (0: no limit).
size_t in_list_limit(Dialect dialect);

// Two names that the databases take for the same column: equal once every
// single-byte ASCII letter is folded to one case (Shift-JIS double-byte
// characters compared byte for byte).
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vandrel::sql
