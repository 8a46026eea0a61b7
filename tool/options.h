// Options of the vandrel command. They stand before the positional
// arguments ("--name" or "--name=value") and are taken off the command line
// before its argument count is judged, so a command without options runs
// exactly as it always has.
#pragma once

#include <string>

namespace vandrel {

// The shape of the statement: one WHEN per rule in every CASE (the default),
// or nested CASE expressions that follow the tree the rules describe.
enum class StatementForm { kFlat, kTree };

struct CommandOptions {
  StatementForm form = StatementForm::kFlat;
  int max_depth = 0;  // --max-depth; 0: the style's own nesting cap
  bool help = false;
  bool version = false;
};

// Reads the options at argv[1..]: every leading argument that begins with
// "--" (a lone "--" ends them and is taken too). On success sets *options and
// *taken (the number of arguments used, after the program name) and returns
// true; on an unknown option or a bad value puts the message (Shift-JIS, with
// its line feed) into *error and returns false.
bool parse_options(int argc, char** argv, CommandOptions* options, int* taken,
                   std::string* error);

}  // namespace vandrel
