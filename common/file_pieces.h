// Reading an input file from start to end in pieces, for the readers that
// take their input a piece at a time (CSV, PMML).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

// Hands the bytes of `path`, read through `env`, to `feed` in pieces of 64 KB, then once more an
// empty piece with `last` set. Stops when `feed` returns false. False when
// the file cannot be opened or read (*error says why) or `feed` stopped
// (*error untouched: the reader knows why).
class Env;

bool read_file_in_pieces(Env* env, const char* path,
                         const std::function<bool(std::string_view piece, bool last)>& feed,
                         std::string* error);

}  // namespace vandrel
