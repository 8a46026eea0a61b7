// printf-style formatting into a std::string, for messages whose length is
// not known in advance (file names, numbers from damaged files).
#pragma once

#include <cstdarg>
#include <string>

// Marks a printf-style function, so that the compiler checks every format
// given to it (the message texts of common/messages.h included) against its
// arguments: `f` is the format's position, `a` the first argument's (0 for a
// va_list).
#if defined(__MINGW32__)
#define VANDREL_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__) || defined(__clang__)
#define VANDREL_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VANDREL_PRINTF_FORMAT(f, a)
#endif

namespace vandrel {

VANDREL_PRINTF_FORMAT(1, 2) std::string format_text(const char* format, ...);
// The same with the arguments already gathered; `args` is left used.
VANDREL_PRINTF_FORMAT(1, 0) std::string format_text_v(const char* format, va_list args);

}  // namespace vandrel
