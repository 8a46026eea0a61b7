// Fatal conditions of the table engine: the message is shown (a message box
// on Windows, one line on standard error elsewhere), the scratch files of
// every live scratch pair are removed, and the process ends with status 1.
#pragma once

#include "common/format_text.h"

// printf-style message; Shift-JIS texts come from common/messages.h.
[[noreturn]] VANDREL_PRINTF_FORMAT(1, 2) void fatal_error(const char* format, ...);

// Scratch pairs register their files while they live, so that a fatal end
// can remove them. A descriptor given with the path is closed first: some
// platforms refuse to remove a file that is still open.
void register_scratch_file(const char* path, int fd = -1);
void unregister_scratch_file(const char* path);
