// The character set of the SQL file. Texts are made in Shift-JIS (code
// page 932), the rule tables' character set, and the file holds them so
// by default; --sql-encoding=utf-8 has them written in UTF-8 for engines
// that read nothing else (SQLite, DuckDB, ClickHouse). A Shift-JIS file
// that holds a byte outside ASCII tells the client so on its first line,
// where its database has such a line (sql::Dialect::client_encoding_line).
#pragma once

#include <string>
#include <string_view>

#include "generator/dialect.h"

namespace vandrel {

enum class SqlEncoding { kShiftJis, kUtf8 };

// The encoding a word of --sql-encoding names, without regard to ASCII
// case: utf-8 (utf8), or shift_jis (shift-jis, sjis, cp932). False for any
// other word.
bool parse_sql_encoding(std::string_view word, SqlEncoding* encoding);

// Texts made in Shift-JIS, given in pieces, as the SQL file holds them:
// unchanged, or in UTF-8. A double-byte character cut by a piece's end is
// converted with the next piece.
class SqlTextEncoder {
 public:
  explicit SqlTextEncoder(SqlEncoding encoding = SqlEncoding::kShiftJis) : encoding_(encoding) {}

  SqlEncoding encoding() const { return encoding_; }
  // The bytes of `text` for the file in *bytes: `text` itself where nothing
  // changes, else a view of a buffer of the encoder's that lives until the
  // next call. False on a byte that starts no character of code page 932.
  bool encode(std::string_view text, std::string_view* bytes);
  // False when the text so far ends inside a character.
  bool complete() const { return pending_.empty(); }

 private:
  SqlEncoding encoding_;
  std::string pending_;  // a lead byte whose trail byte is still to come
  std::string out_;
};

// The encoder's work on a whole text (`text` unchanged in Shift-JIS).
// False as encode() is.
bool encode_sql_text(SqlEncoding encoding, std::string_view text, std::string* bytes);

// Whether `text` holds a byte outside ASCII.
bool holds_non_ascii(std::string_view text);

// The line a Shift-JIS SQL file of `dialect` begins with when it holds a
// byte outside ASCII; empty for a UTF-8 file and for a database without
// such a line.
std::string_view non_ascii_head(SqlEncoding encoding, const sql::Dialect& dialect);

}  // namespace vandrel
