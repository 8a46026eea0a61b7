// Reading one value out of the text of a profile (settings) file: lines of
// "[section]" headers and "key=value" entries. The rules are those of the
// usual profile lookup: section and key names compare without regard to
// ASCII case, names and values are trimmed of blanks and tabs, a value
// enclosed in a matching pair of double or single quotes loses them, lines
// that begin with ';' or '#' are comments, and the first matching entry of
// the first matching section wins. Line ends may be LF or CR LF; a UTF-8
// byte order mark at the start is skipped. Values are bytes, taken as they
// stand (Shift-JIS in practice).
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// The value of `key` in `section` of the profile text, or `default_value`
// when the section or the key is absent. A key present with an empty value
// gives an empty text.
std::string find_profile_value(std::string_view text, std::string_view section,
                               std::string_view key, std::string_view default_value);

}  // namespace vandrel
