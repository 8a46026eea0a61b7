// Fatal conditions of the table engine: the message is shown (a message box
// on Windows, one line on standard error elsewhere), the scratch files of
// every live scratch pair are removed, and the process ends with status 1.
#pragma once

#include "common/format_text.h"

namespace vandrel {
class Env;
}

// printf-style message; Shift-JIS texts come from common/messages.h. The
// files are removed and the process ended through `env`.
[[noreturn]] VANDREL_PRINTF_FORMAT(2, 3) void fatal_error(vandrel::Env* env, const char* format, ...);

// Scratch pairs register their files while they live, so that a fatal end
// can remove them. A descriptor given with the path is closed first: some
// platforms refuse to remove a file that is still open.
void register_scratch_file(const char* path, int fd = -1);
void unregister_scratch_file(const char* path);
