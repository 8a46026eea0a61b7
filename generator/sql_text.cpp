/*
 * Turns rule table texts into pieces of SQL by appending them to a caller's string. Names are
 * first tested for whether they may stand bare, then either copied or passed to the delimiting
 * path, which shares one doubling loop with string literals. Numbers are checked by one function
 * and written by another, which copies its input without testing it, so the check has to come
 * first. Most scans step by sjis_char_length, so that a trail byte is not mistaken for a
 * delimiter, dot or letter. Nothing is kept between calls: the dialect passed in decides the
 * differences between databases.
 */
#include "generator/sql_text.h"

#include <vector>

namespace vandrel::sql {

namespace {

// The byte tests take unsigned char because plain char may be signed, and a byte from 0x80 up
// would then compare as negative. Callers cast first.
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Appends `text`, writing every single-byte `special` twice.
void append_doubling(std::string* out, std::string_view text, char special, char second = '\0',
                     bool bytewise = false) {
  size_t i = 0;
  while (i < text.size()) {
    // The step decides what counts as special. The pair 0x95 0x5C is copied whole when stepping by
    // character, but bytewise its 0x5C is seen as a backslash and doubled if that is a special.
    size_t n = bytewise ? 1 : sjis_char_length(text.substr(i));
    if (n == 1 && (text[i] == special || (second != '\0' && text[i] == second))) out->push_back(text[i]);
    out->append(text.data() + i, n);
    i += n;
  }
}

// A byte that may stand in a bare name, alone or as part of a double-byte
// character: an ASCII letter, a digit, "_", or any byte from 0x80 up.
bool is_plain_byte(unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c >= 0x80; }

}  // namespace

size_t sjis_char_length(std::string_view text) {
  if (text.empty()) return 0;
  // A lead byte that ends the text, or has no valid trail byte after it, counts as one byte. A
  // length of 2 therefore guarantees that the second byte exists, and callers index and copy it
  // without a check of their own.
  if (text.size() >= 2 && is_lead_byte(static_cast<unsigned char>(text[0])) &&
      is_trail_byte(static_cast<unsigned char>(text[1])))
    return 2;
  return 1;
}

namespace {

// Whether every character of `name` may stand in a bare name, reserved
// words set aside.
bool has_plain_shape(std::string_view name, const Dialect& dialect) {
  if (name.empty() || is_digit(static_cast<unsigned char>(name[0]))) return false;
  size_t i = 0;
  while (i < name.size()) {
    size_t n = sjis_char_length(name.substr(i));
    auto c = static_cast<unsigned char>(name[i]);
    if (n == 1) {
      // Katakana bytes lie outside both lead ranges, so they arrive with length 1. So does a stray
      // lead byte, which fails these tests unless the dialect lists it as a sign, and the name is
      // then delimited.
      bool katakana = c >= 0xA1 && c <= 0xDF && dialect.bare_katakana;
      // The dialect's extra signs count only after the first character; a name that starts with
      // one is delimited.
      bool sign = i > 0 && dialect.bare_inner_signs.find(static_cast<char>(c)) != std::string_view::npos;
      if (!is_ascii_letter(c) && !is_digit(c) && c != '_' && !katakana && !sign) return false;
    } else if (!dialect.bare_double_byte || !is_plain_byte(static_cast<unsigned char>(name[i + 1]))) {
      return false;
    }
    i += n;
  }
  return true;
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_plain_identifier(std::string_view name, const Dialect& dialect) {
  return has_plain_shape(name, dialect) && !is_reserved_word(name, dialect);
}

void append_identifier(std::string* out, std::string_view name, const Dialect& dialect) {
  // Shape is tested before reserved words: a name that needs delimiters anyway keeps its spelling,
  // and only a reserved word of plain shape is folded below.
  if (!has_plain_shape(name, dialect)) {
    append_delimited_identifier(out, name, dialect);
  } else if (!is_reserved_word(name, dialect)) {
    out->append(name);
  } else if (dialect.folding == NameFolding::kNone) {
    append_delimited_identifier(out, name, dialect);
  } else {
    // A reserved word is all ASCII letters and "_": folded byte by byte.
    std::string folded(name);
    for (char& c : folded) {
      const auto b = static_cast<unsigned char>(c);
      c = static_cast<char>(dialect.folding == NameFolding::kLower ? lower(b) : upper(b));
    }
    append_delimited_identifier(out, folded, dialect);
  }
}

void append_name(std::string* out, std::string_view name, const Dialect& dialect, bool delimit_all) {
  if (delimit_all) {
    append_delimited_identifier(out, name, dialect);
  } else {
    append_identifier(out, name, dialect);
  }
}

// Works in two passes, splitting first and writing afterwards, because an empty part found late
// changes how the whole name is written. "hr.scores" gives two parts, while "hr." gives "hr" and
// an empty part and so is written as one name.
void append_table_name(std::string* out, std::string_view name, const Dialect& dialect, bool delimit_all) {
  // The parts, each as written (a delimited one with its delimiters).
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    size_t end = i;
    if (end < name.size() && name[end] == dialect.open_delimiter) {
      ++end;
      while (end < name.size()) {
        if (name[end] == dialect.close_delimiter) {
          // A doubled closing delimiter belongs to the name and does not end the part: with
          // brackets, "[a]]b].c" splits into "[a]]b]" and "c".
          if (end + 1 < name.size() && name[end + 1] == dialect.close_delimiter) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        // Stepping by character matters here because "]" (0x5D) is also a valid trail byte and
        // could otherwise end the part inside a character.
        end += sjis_char_length(name.substr(end));
      }
    } else {
      while (end < name.size() && name[end] != '.') end += sjis_char_length(name.substr(end));
    }
    parts.push_back(name.substr(i, end - i));
    if (end >= name.size() || name[end] != '.') {
      if (end < name.size()) parts.push_back({});  // text after a delimited part: no qualified name
      break;
    }
    // After a final dot this equals the name's length; the next round then adds the empty part
    // that marks the name as not qualified.
    i = end + 1;
  }
  for (std::string_view part : parts) {
    if (part.empty()) {
      append_name(out, name, dialect, delimit_all);
      return;
    }
  }
  for (size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) out->push_back('.');
    // Reading the first byte is valid because the loop above has returned if a part was empty.
    if (parts[p][0] == dialect.open_delimiter) {
      out->append(parts[p]);
    } else {
      append_name(out, parts[p], dialect, delimit_all);
    }
  }
}

std::string written_table_name(std::string_view name, const StatementStyle& style, bool delimit_all) {
  if (style.into_form && !delimit_all) return std::string(name);
  std::string written;
  append_table_name(&written, name, *style.dialect, delimit_all);
  return written;
}

void append_delimited_identifier(std::string* out, std::string_view name, const Dialect& dialect) {
  out->push_back(dialect.open_delimiter);
  // Only the closing delimiter is doubled, as an opening one inside the name cannot end it: with
  // brackets, "a]b" becomes "[a]]b]".
  append_doubling(out, name, dialect.close_delimiter, dialect.backslash_escapes_in_names ? '\\' : '\0',
                  dialect.bytewise_texts);
  out->push_back(dialect.close_delimiter);
}

// The enclosing apostrophes are left to the caller: "it's" is appended as "it''s".
void append_literal_body(std::string* out, std::string_view text, const Dialect& dialect) {
  append_doubling(out, text, '\'', dialect.backslash_escapes ? '\\' : '\0', dialect.bytewise_texts);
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
  // Digits on either side of the point suffice, so ".5" and "5." pass, while "", "+" and "." stop
  // here.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // The whole text must be used up, which refuses "1.2.3" and "1 ".
  return i == text.size();
}

void append_number(std::string* out, std::string_view text, const Dialect& dialect) {
  out->append(text);
  // A text that already has an exponent must return here, since a second one would make it
  // malformed.
  if (!dialect.point_numbers_are_decimal || text.find('.') == std::string_view::npos ||
      text.find_first_of("eE") != std::string_view::npos) {
    return;
  }
  // The decimal's digits, leading zeros aside, are a whole number that a
  // double holds exactly up to 15 digits; divided by a power of ten that a
  // double holds exactly (up to 10^22), it rounds once, as reading does.
  size_t digits = 0;
  size_t scale = 0;
  bool after_point = false;
  for (char c : text) {
    if (c == '.') after_point = true;
    if (!is_digit(static_cast<unsigned char>(c))) continue;
    // Zeros before the first other digit add to the scale but not to the digits: "0.050" has 2
    // digits and scale 3 and stays as it is, while "0.1234567890123456" has 16 digits and gets
    // "e0".
    if (digits > 0 || c != '0') ++digits;
    if (after_point) ++scale;
  }
  if (digits > 15 || scale > 22) out->append("e0");
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    size_t n = sjis_char_length(a.substr(i));
    if (n == 2) {
      // Folding a trail byte would merge different characters, such as 0x83 0x41 and 0x83 0x61, so
      // pairs must match exactly.
      if (a.compare(i, 2, b.substr(i, 2)) != 0) return false;
    } else if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

// The result holds views into the caller's names, so both lists must outlive it.
std::optional<KeptClash> find_kept_clash(const std::vector<std::string_view>& columns,
                                         const std::vector<std::string>& kept) {
  std::vector<std::string_view> taken = columns;
  for (const std::string& name : kept) {
    for (std::string_view other : taken) {
      if (name.empty() || same_name_ignoring_case(name, other)) return KeptClash{name, other};
    }
    // Accepted names join the taken ones, so a kept column listed twice clashes with its first
    // mention.
    taken.push_back(name);
  }
  return std::nullopt;
}

}  // namespace vandrel::sql
