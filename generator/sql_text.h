// How texts from a rule table are written into SQL: names as identifiers
// (bare when plainly safe, delimited otherwise), texts as string literal
// bodies, bounds as numeric literals. Texts are Shift-JIS byte strings: the
// second byte of a double-byte character is never taken for a single-byte
// character of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/dialect.h"

namespace vandrel::sql {

// 2 when `text` starts with a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC)
// followed by a trail byte (0x40-0x7E, 0x80-0xFC), else 1 (0 for an empty
// text).
size_t sjis_char_length(std::string_view text);

// A name that is written bare: every byte an ASCII letter, a digit, "_" or
// a byte from 0x80 up (Shift-JIS double-byte characters whose bytes are
// all of these, and single-byte katakana 0xA1-0xDF where the database takes
// them bare), not starting with a digit, not empty, and not a reserved word
// of the database. A double-byte character whose trail byte is some other
// ASCII byte ("{", "\\", "]", ...) is delimited: a database that reads the
// name as bytes would see that byte on its own.
bool is_plain_identifier(std::string_view name, const Dialect& dialect);

// Appends `name`, bare or delimited with the database's delimiters (the
// closing one doubled inside). A reserved word that could otherwise stand
// bare is delimited as the database folds a bare name (PostgreSQL's
// "order", Oracle's "ORDER"), so that it finds the column the bare name
// would.
void append_identifier(std::string* out, std::string_view name, const Dialect& dialect);
// append_identifier, or with `delimit_all` every name delimited exactly as
// written.
void append_name(std::string* out, std::string_view name, const Dialect& dialect, bool delimit_all);
// A table name that may be qualified ("hr.scores"): each part between dots
// written on its own as append_name writes it; a part that begins with the
// opening delimiter is taken as delimited already and kept as written. A
// name with an empty part is written as one name.
void append_table_name(std::string* out, std::string_view name, const Dialect& dialect, bool delimit_all);
// A table name as the statement of `style` writes it: the INTO form's as it
// was given (delimited part by part with `delimit_all`), the others' by
// append_table_name.
std::string written_table_name(std::string_view name, const StatementStyle& style, bool delimit_all);
// Appends `name` delimited as above, even when it could stand bare.
void append_delimited_identifier(std::string* out, std::string_view name, const Dialect& dialect);

// Appends `text` as the inside of an apostrophe-quoted literal: apostrophes
// doubled, and backslashes too where the database takes them as escapes.
void append_literal_body(std::string* out, std::string_view text, const Dialect& dialect);

// A plain decimal number: optional sign, digits with an optional fraction
// (at least one digit in all), optional exponent.
bool is_number_literal(std::string_view text);

// Appends the number `text` (a number literal) so that the database reads
// the double it stands for: as it is, or with an exponent where the
// database would read it as a decimal too long to convert exactly.
void append_number(std::string* out, std::string_view text, const Dialect& dialect);

// Category groups of more values than this are written as IN lists; smaller
// groups keep the OR list of equalities.
inline constexpr size_t kInListThreshold = 8;

// Two names that the databases take for the same column: equal once every
// single-byte ASCII letter is folded to one case (Shift-JIS double-byte
// characters compared byte for byte).
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// A kept column (copied from the target into the result under its own
// name) whose name is taken: the kept column and the name it clashes with.
struct KeptClash {
  std::string_view kept;
  std::string_view other;
};
// The first of `kept` that is empty or names the same column
// (same_name_ignoring_case) as one of the result's `columns` or an earlier
// kept column; an empty one is taken for a clash with the first name
// before it. None when each has a name of its own.
std::optional<KeptClash> find_kept_clash(const std::vector<std::string_view>& columns,
                                         const std::vector<std::string>& kept);

}  // namespace vandrel::sql
