/*
 * Brings command-line texts into Shift-JIS one by one, stopping at the first that has no such
 * form.
 */
#include "tool/typed_names.h"

#include "common/console.h"
#include "common/messages.h"
#include "platform/system_text.h"

namespace vandrel {

bool typed_text_in_shift_jis(Env* env, const char* typed, std::string* text) {
  if (!command_line_is_utf8(env)) {
    text->assign(typed);
    return true;
  }
  size_t refused_at = 0;
  if (utf8_to_cp932(typed, text, &refused_at)) return true;
  console_out().print(msg::kMsgNameNotShiftJis, typed);
  return false;
}

bool typed_texts_in_shift_jis(Env* env, std::vector<std::string>* texts) {
  for (std::string& text : *texts) {
    std::string converted;
    // On failure the earlier texts are already converted while this one and the later ones stay as
    // typed, so the list is mixed and must not be used or converted again.
    if (!typed_text_in_shift_jis(env, text.c_str(), &converted)) return false;
    text = std::move(converted);
  }
  return true;
}

}  // namespace vandrel
