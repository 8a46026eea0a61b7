#include "tool/sql_encoding.h"

#include <algorithm>

#include "generator/sql_text.h"
#include "platform/system_text.h"

namespace vandrel {
namespace {

// Whether `c` is the first of a double-byte character of code page 932.
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

bool parse_sql_encoding(std::string_view word, SqlEncoding* encoding) {
  for (std::string_view utf8 : {"utf-8", "utf8"}) {
    if (sql::same_name_ignoring_case(word, utf8)) {
      *encoding = SqlEncoding::kUtf8;
      return true;
    }
  }
  for (std::string_view sjis : {"shift_jis", "shift-jis", "sjis", "cp932"}) {
    if (sql::same_name_ignoring_case(word, sjis)) {
      *encoding = SqlEncoding::kShiftJis;
      return true;
    }
  }
  return false;
}

bool holds_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool SqlTextEncoder::encode(std::string_view text, std::string_view* bytes) {
  if (encoding_ == SqlEncoding::kShiftJis || (pending_.empty() && !holds_non_ascii(text))) {
    *bytes = text;
    return true;
  }
  // The kept lead byte starts a character, so the walk over the bytes
  // from there finds where each character starts (a trail byte may look
  // like ASCII).
  std::string whole = std::move(pending_);
  pending_.clear();
  whole.append(text);
  size_t i = 0;
  while (i < whole.size()) i += is_lead_byte(static_cast<unsigned char>(whole[i])) ? 2 : 1;
  if (i > whole.size()) {
    // The last byte is a lead byte: its character ends in the next piece.
    pending_.assign(1, whole.back());
    whole.pop_back();
  }
  size_t refused_at = 0;
  if (!cp932_to_utf8(whole, &out_, &refused_at)) return false;
  *bytes = out_;
  return true;
}

bool encode_sql_text(SqlEncoding encoding, std::string_view text, std::string* bytes) {
  SqlTextEncoder encoder(encoding);
  std::string_view encoded;
  if (!encoder.encode(text, &encoded) || !encoder.complete()) return false;
  bytes->assign(encoded);
  return true;
}

std::string_view non_ascii_head(SqlEncoding encoding, const sql::Dialect& dialect) {
  return encoding == SqlEncoding::kShiftJis ? dialect.client_encoding_line : std::string_view();
}

}  // namespace vandrel
