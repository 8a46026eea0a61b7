// printf-style formatting into a std::string, for messages whose length is
// not known in advance (file names, numbers from damaged files).
#pragma once

#include <cstdarg>
#include <string>

namespace vandrel {

std::string format_text(const char* format, ...);
// The same with the arguments already gathered; `args` is left used.
std::string format_text_v(const char* format, va_list args);

}  // namespace vandrel
