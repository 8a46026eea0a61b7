// Reading an input file from start to end in pieces, for the readers that
// take their input a piece at a time (CSV, PMML).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace vandrel {

class Env;

// Hands the bytes of `path`, read through `env`, to `feed` in pieces of 64
// KB, then once more an empty piece with `last` set. Stops when `feed`
// returns false (ok: the reader knows why). Not found when the file is not
// there, an I/O error when it cannot be opened or read; the text says why
// ("cannot open the file (...)"), without the file's name.
Status read_file_in_pieces(Env* env, const char* path,
                           const std::function<bool(std::string_view piece, bool last)>& feed);

}  // namespace vandrel
