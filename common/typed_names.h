// Names and texts typed on the command line (the vandrel command's target
// and result tables, kept columns and text fill; kvt's --columns). They
// are in the terminal's character set, while tables and statements keep
// names in Shift-JIS: on a UTF-8 command line (common/console.h,
// command_line_is_utf8) they are converted, so that a typed name matches
// the table's and the SQL file never mixes two encodings; elsewhere their
// bytes are taken as they are.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

class Env;

// `typed` as the system keeps it, in *text. False for a text with no
// Shift-JIS form; *refused (when given) is then the code point of its
// first character that Shift-JIS lacks.
bool typed_text_in_shift_jis(Env* env, const char* typed, std::string* text, unsigned* refused = nullptr);

// The code point of the UTF-8 character at the start of `text`; the byte
// itself for one that starts none.
unsigned utf8_code_point(std::string_view text);

}  // namespace vandrel
