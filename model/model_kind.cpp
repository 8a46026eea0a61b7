/*
 * Tells a file's kind from its first bytes. sniff_model_kind() tries the binary table header
 * first, then skips a byte order mark and white space and judges the text by its first one or two
 * characters.
 */
#include "model/model_kind.h"

#include <cstdint>

namespace vandrel::model {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int32_t int32_at(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so the machine's byte order does not matter: the bytes 02 01
  // 00 00 give 258.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

bool looks_like_table_file(std::string_view head) {
  if (head.size() < 12) return false;
  const int32_t columns = int32_at(head, 0);
  if (columns < 1 || columns > 32767 || int32_at(head, 4) < 0) return false;
  // Checks only the types that the head holds: 64 bytes show 14 of them, so with 20 columns the
  // last 6 go unchecked.
  for (size_t at = 8; at + 4 <= head.size() && (at - 8) / 4 < static_cast<size_t>(columns); at += 4) {
    const int32_t type = int32_at(head, at);
    if (type < 1 || type > 3) return false;
  }
  return true;
}

}  // namespace

ModelKind sniff_model_kind(std::string_view head) {
  if (looks_like_table_file(head)) return ModelKind::kTableFile;
  std::string_view text = head;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  if (text.empty()) return ModelKind::kOther;
  if (text.front() == '<') return ModelKind::kPmml;
  if (text.front() != '{' || text.size() < 2) return ModelKind::kOther;
  const char next = text[1];
  if (is_space(next) || next == '"' || next == '}') return ModelKind::kXgboostJson;
  // UBJSON: an object's first key is a length of type i, U, I, l or L, or
  // the object is typed or counted ($, #).
  for (char marker : std::string_view("iUIlL$#")) {
    if (next == marker) return ModelKind::kUbjson;
  }
  return ModelKind::kOther;
}

}  // namespace vandrel::model
