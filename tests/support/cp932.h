// Expected Shift-JIS bytes made from readable UTF-8 text at test time, so
// that a test states the words and not their byte values.
#pragma once

#include <string>

namespace vandrel::testing {

// The code page 932 bytes of `utf8`; a test failure (and what could be
// converted) when the text has no such form.
std::string to_cp932(const std::string& utf8);

}  // namespace vandrel::testing
