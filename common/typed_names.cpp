/*
 * Converts typed text to CP932 only on a UTF-8 command line, and decodes the character at the
 * refused offset when that fails.
 */
#include "common/typed_names.h"

#include "common/console.h"
#include "platform/system_text.h"

namespace vandrel {

bool typed_text_in_shift_jis(Env* env, const char* typed, std::string* text, unsigned* refused) {
  if (!command_line_is_utf8(env)) {
    text->assign(typed);
    return true;
  }
  size_t refused_at = 0;
  if (utf8_to_cp932(typed, text, &refused_at)) return true;
  if (refused != nullptr) *refused = utf8_code_point(std::string_view(typed).substr(refused_at));
  return false;
}

unsigned utf8_code_point(std::string_view text) {
  // Past the end reads as zero, so empty or cut-off text stays in bounds.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0xC0) return lead;
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // E3 81 82: length 3, mask 0x0F leaves 3, and the loop gives 0x3042.
  unsigned value = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3Fu);
  return value;
}

}  // namespace vandrel
