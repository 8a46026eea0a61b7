#include "platform/windows/wide_path.h"

#include "platform/windows/windows_api.h"

namespace vandrel {
namespace {

// From this length on a path takes the \\?\ form: a folder name must leave
// room for an 8.3 file name below MAX_PATH.
constexpr size_t kLongPath = MAX_PATH - 12;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring WidePath(const char* path) {
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  if (wide.size() < kLongPath || StartsWith(wide, L"\\\\?\\")) return wide;

  // The \\?\ form is taken literally by the system: it must be a full path
  // with backslashes only and without "." or ".." parts.
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace vandrel
