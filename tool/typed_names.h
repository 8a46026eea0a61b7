// Names and texts typed on the command line (the target and result tables,
// the kept columns, the text fill). They are in the terminal's character
// set, while the statement is made in Shift-JIS: on a UTF-8 command line
// (common/console.h, command_line_is_utf8) they are converted, so that
// the SQL file never mixes two encodings; elsewhere their bytes are taken
// as they are.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace vandrel {

// `typed` as the statement writes it, in *text. False, with the message
// printed on standard output, for a text with no Shift-JIS form.
bool typed_text_in_shift_jis(Env* env, const char* typed, std::string* text);
// The same for every text of `texts`, in place.
bool typed_texts_in_shift_jis(Env* env, std::vector<std::string>* texts);

}  // namespace vandrel
