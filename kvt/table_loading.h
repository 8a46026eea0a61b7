// Loading a table file for reading only. The engine's load rewrites a
// column-major file in row-major layout; a command that only looks at a
// file loads such a file from a scratch copy instead, so the user's file
// stays exactly as it was.
#pragma once

#include <cstdint>
#include <string>

#include "kvt/table_header.h"

class DataSheet;

namespace vandrel::kvt {

// Loads the file at `path`, whose header has been read, into `sheet` (the
// columns whose selection entry is 1, or all). Failed with the engine's
// reason and kind, or why the copy failed.
Status load_unchanged(DataSheet* sheet, const char* path, const TableHeader& header, const int32_t* selection);

// The engine's reason for refusing the file at `path` (sLoadError), or a
// plain one when it gave none.
std::string load_failure(const DataSheet& sheet, const char* path);

// Copies a file byte for byte through the platform layer; the target must
// not exist yet. Not found when `from` is not there, else an I/O error;
// the text names the file.
Status copy_file(Env* env, const char* from, const char* to);

}  // namespace vandrel::kvt
