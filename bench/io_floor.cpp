// The I/O floor of a vandrel run: what any program that reads the rule
// table and writes the statement must do at the least, done as cheaply as
// it can be done from one process. It reads the input in 1 MB pieces,
// writes a new file of the SQL file's size in 1 MB pieces and flushes it
// to the device (the run flushes its SQL file too), and writes the
// console's size to standard output in 1 MB pieces.
//
//   io_floor <input> <output file> <output bytes> <console bytes>
//
// bench/run_figures.sh times it beside each run, on the same files.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/env.h"

namespace {

constexpr int64_t kPiece = int64_t{1} << 20;

[[noreturn]] void die(const char* what, const char* path) {
  std::fprintf(stderr, "io_floor: %s %s\n", what, path);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <input> <output file> <output bytes> <console bytes>\n", argv[0]);
    return 2;
  }
  vandrel::Env* env = vandrel::Env::Default();
  std::vector<char> piece(static_cast<size_t>(kPiece), 'x');
  int error = 0;

  vandrel::FileOpenOptions read_options;
  read_options.sequential = true;
  const int in = env->OpenFile(argv[1], read_options, &error);
  if (in < 0) die("cannot open", argv[1]);
  int64_t got;
  while ((got = env->ReadFile(in, piece.data(), kPiece, &error)) > 0) {
  }
  if (got < 0) die("cannot read", argv[1]);
  env->CloseFile(in, &error);

  vandrel::FileOpenOptions write_options;
  write_options.write = true;
  write_options.create = true;
  write_options.truncate = true;
  const int out = env->OpenFile(argv[2], write_options, &error);
  if (out < 0) die("cannot open", argv[2]);
  for (int64_t left = std::atoll(argv[3]); left > 0; left -= kPiece) {
    const int64_t n = left < kPiece ? left : kPiece;
    if (env->WriteFile(out, piece.data(), n, &error) != n) die("cannot write", argv[2]);
  }
  if (!env->SyncFile(out, &error) || !env->CloseFile(out, &error)) die("cannot flush", argv[2]);

  for (int64_t left = std::atoll(argv[4]); left > 0; left -= kPiece) {
    const size_t n = static_cast<size_t>(left < kPiece ? left : kPiece);
    if (std::fwrite(piece.data(), 1, n, stdout) != n) die("cannot write", "standard output");
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
