// Paths reach the system as UTF-16: the bytes the program holds (system code
// page, Shift-JIS on a Japanese system) are converted the way the system's
// own "A" functions convert them, and a long path gets the \\?\ form so that
// it is not cut at MAX_PATH characters.
#pragma once

#include <string>

namespace vandrel {

// The UTF-16 form of `path` for the Win32 and C library "W" calls; empty
// when the bytes cannot be converted.
std::wstring WidePath(const char* path);

}  // namespace vandrel
