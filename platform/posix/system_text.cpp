// Texts in Shift-JIS on POSIX systems: iconv converts, the user's locale
// gives the words of an error number.
#include "platform/system_text.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <cerrno>

#if VANDREL_HAVE_ICONV
#include <iconv.h>
#endif

namespace vandrel {
namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `text` from the character set `from` into `to`, at most `growth` bytes
// out for a byte in (and a few more); the offset of the first character
// that cannot be converted in *refused_at otherwise. An ASCII text is
// taken as it is.
bool convert(const char* to, const char* from, size_t growth, std::string_view text, std::string* out,
             size_t* refused_at) {
  if (is_ascii(text)) {
    out->assign(text);
    return true;
  }
  *refused_at = 0;
#if VANDREL_HAVE_ICONV
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(text.size() * growth + 4, '\0');
  char* src = const_cast<char*>(text.data());
  size_t src_left = text.size();
  char* dst = out->data();
  size_t dst_left = out->size();
  const bool done = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!done) {
    *refused_at = static_cast<size_t>(src - text.data());
    return false;
  }
  out->resize(out->size() - dst_left);
  return true;
#else
  (void)to;
  (void)from;
  (void)growth;
  // Without a converter only ASCII texts pass.
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      *refused_at = i;
      break;
    }
  }
  return false;
#endif
}

// `text` from the character set `from` into code page 932. No character
// takes more bytes in code page 932 than in UTF-8 or in another multi-byte
// set; a few more cover a single-byte one's accents.
bool to_cp932(const char* from, std::string_view text, std::string* out, size_t* refused_at) {
  return convert("CP932", from, 2, text, out, refused_at);
}

// `text` from code page 932 into UTF-8: a character takes at most 3 bytes
// there.
bool from_cp932(std::string_view text, std::string* out, size_t* refused_at) {
  return convert("UTF-8", "CP932", 3, text, out, refused_at);
}

// The words of `error` in `locale`, and its character set in *codeset.
std::string words_in(locale_t locale, int error, std::string* codeset) {
  const std::string text = strerror_l(error, locale);
  *codeset = nl_langinfo_l(CODESET, locale);
  return text;
}

}  // namespace

bool utf8_to_cp932(std::string_view utf8, std::string* cp932, size_t* refused_at) {
  return to_cp932("UTF-8", utf8, cp932, refused_at);
}

bool cp932_to_utf8(std::string_view cp932, std::string* utf8, size_t* refused_at) {
  return from_cp932(cp932, utf8, refused_at);
}

std::string error_text(int error) {
  if (error == 0) return "0";
  std::string codeset;
  // The user's locale (LC_ALL, LC_MESSAGES, LANG) for the language; the
  // program's own locale is left as it is.
  locale_t user = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    const std::string text = words_in(user, error, &codeset);
    freelocale(user);
    std::string converted;
    size_t refused_at = 0;
    if (to_cp932(codeset.c_str(), text, &converted, &refused_at)) return converted;
  }
  locale_t plain = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "C", static_cast<locale_t>(0));
  if (plain == static_cast<locale_t>(0)) return std::to_string(error);
  const std::string text = words_in(plain, error, &codeset);
  freelocale(plain);
  return text;
}

}  // namespace vandrel
