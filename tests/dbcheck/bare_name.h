// Names the statement writes without delimiters.
#pragma once

#include <string>

namespace vandrel::testing {

// A bare name: ASCII letters, digits and "_", Shift-JIS double-byte
// characters and single-byte katakana, not starting with a digit.
bool written_bare(const std::string& name);

}  // namespace vandrel::testing
