// Texts in the system's character set, Shift-JIS (code page 932): the
// conversion of UTF-8 texts (a PMML document's) into it, and the system's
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

// What the C library's error number `error` means, in words ("No such file
// or directory"), Shift-JIS: in the user's language where the system has
// its texts in it and code page 932 can hold them, otherwise in English.
// "0" for 0, which is no error.
std::string error_text(int error);

}  // namespace vandrel
