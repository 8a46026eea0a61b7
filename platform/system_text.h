// Texts in the system's character set, Shift-JIS (code page 932): the
// conversion of UTF-8 texts (a PMML document's, a name typed on a UTF-8
// command line) into it and of its texts into UTF-8 (an SQL file in UTF-8), and the system's
// words for an error number. The conversion is the C library's (iconv to
// "CP932") on POSIX systems and the system's own (code page 932) on
// Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// `utf8` in Shift-JIS. False when a character has no code in code page 932
// (or the bytes are not UTF-8): *refused_at is then the offset in `utf8` of
// the first character that cannot be converted, and *cp932 is unspecified.
bool utf8_to_cp932(std::string_view utf8, std::string* cp932, size_t* refused_at);

// `cp932` (Shift-JIS) in UTF-8. False when a byte is not part of a code of
// code page 932 (or the text ends inside a character): *refused_at is then
// the offset in `cp932` of the first such character, and *utf8 is
// unspecified.
bool cp932_to_utf8(std::string_view cp932, std::string* utf8, size_t* refused_at);

// What the C library's error number `error` means, in words ("No such file
// or directory"), Shift-JIS: in the user's language where the system has
// its texts in it and code page 932 can hold them, otherwise in English.
// "0" for 0, which is no error.
std::string error_text(int error);

}  // namespace vandrel
