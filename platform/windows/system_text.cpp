// Texts in Shift-JIS on Windows: the system's code page 932 converts, and
// the system's message table gives the words of an error in the user's
// language.
#include "platform/system_text.h"

#include "platform/windows/windows_api.h"

#include <errno.h>

#include <cstring>

namespace vandrel {
namespace {

constexpr UINT kShiftJis = 932;

// Bytes of the UTF-8 character that starts with `lead`; 0 for a byte that
// starts none.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// UTF-16 text in code page 932; false when a character has no code there.
bool wide_to_cp932(const wchar_t* wide, int n, std::string* out) {
  out->clear();
  if (n == 0) return true;
  BOOL used_default = FALSE;
  const int size = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide, n, nullptr, 0, nullptr, &used_default);
  if (size <= 0 || used_default) return false;
  out->resize(static_cast<size_t>(size));
  return WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide, n, out->data(), size, nullptr, &used_default) ==
             size &&
         !used_default;
}

// Bytes of the code page 932 character that starts with `lead`.
size_t cp932_length(unsigned char lead) {
  return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
}

// The Win32 error that the C library's error number stands for in the
// platform layer (windows_env.cpp maps them the other way), or 0.
DWORD win32_error_of(int error) {
  switch (error) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_GEN_FAILURE;
    default: return 0;
  }
}

}  // namespace

bool utf8_to_cp932(std::string_view utf8, std::string* cp932, size_t* refused_at) {
  cp932->clear();
  // Character by character, so that the first refused one is known.
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t n = utf8_length(static_cast<unsigned char>(utf8[i]));
    if (n == 1) {
      cp932->push_back(utf8[i++]);
      continue;
    }
    wchar_t wide[2];
    const int w = n == 0 || i + n > utf8.size()
                      ? 0
                      : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + i, static_cast<int>(n),
                                            wide, 2);
    std::string bytes;
    if (w <= 0 || !wide_to_cp932(wide, w, &bytes)) {
      *refused_at = i;
      return false;
    }
    cp932->append(bytes);
    i += n;
  }
  return true;
}

bool cp932_to_utf8(std::string_view cp932, std::string* utf8, size_t* refused_at) {
  utf8->clear();
  // Character by character, so that the first refused one is known; ASCII
  // goes as it is.
  size_t i = 0;
  while (i < cp932.size()) {
    const unsigned char lead = static_cast<unsigned char>(cp932[i]);
    if (lead < 0x80) {
      utf8->push_back(cp932[i++]);
      continue;
    }
    const size_t n = cp932_length(lead);
    wchar_t wide[2];
    const int w = i + n > cp932.size() ? 0
                                       : MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data() + i,
                                                             static_cast<int>(n), wide, 2);
    const int size = w <= 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, w, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
      *refused_at = i;
      return false;
    }
    const size_t at = utf8->size();
    utf8->resize(at + static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, wide, w, utf8->data() + at, size, nullptr, nullptr);
    i += n;
  }
  return true;
}

std::string error_text(int error) {
  if (error == 0) return "0";
  const DWORD code = win32_error_of(error);
  wchar_t* words = nullptr;
  const DWORD n =
      code == 0 ? 0
                : FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
  if (n > 0) {
    // Without the line end and the full stop: the message puts the words
    // in parentheses.
    int length = static_cast<int>(n);
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n' || words[length - 1] == L' ' ||
                          words[length - 1] == L'.' || words[length - 1] == 0x3002)) {
      --length;
    }
    std::string text;
    const bool converted = wide_to_cp932(words, length, &text);
    LocalFree(words);
    if (converted && !text.empty()) return text;
  }
  return std::strerror(error);
}

}  // namespace vandrel
