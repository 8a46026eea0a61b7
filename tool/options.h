// Options of the vandrel command: "--name" or "--name=value", and "-h". They
// may stand anywhere among the positional arguments (a lone "--" ends them)
// and are taken off the command line before its argument count is judged,
// so a command without options runs exactly as it always has.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "tool/sql_encoding.h"

namespace vandrel {

// The shape of the statement: one WHEN per rule in every CASE (the default),
// or nested CASE expressions that follow the tree the rules describe.
enum class StatementForm { kFlat, kTree };

struct CommandOptions {
  StatementForm form = StatementForm::kFlat;
  int max_depth = 0;   // --max-depth; 0: the style's own nesting cap
  bool quiet = false;  // --quiet: the statement is not copied to standard output
  // --select-only: the file holds the bare SELECT, without the guard and
  // without the creation of the result table (INTO included).
  bool select_only = false;
  // --keep=COL[,COL...]: columns of the target table copied into the
  // result beside the predictions, first, under their own names.
  std::vector<std::string> kept_columns;
  // --quote-names: every name delimited exactly as written.
  bool quote_names = false;
  // --sql-encoding=WORD: the SQL file and its copy on the console in
  // Shift-JIS (the default) or UTF-8.
  SqlEncoding sql_encoding = SqlEncoding::kShiftJis;
  bool help = false;
  bool version = false;
};

// Splits argv[0..argc-1] into the options and the positional arguments:
// every argument that begins with "--", and "-h", is an option, until a lone
// "--" (taken too) makes all that follows positional. Values are read
// without regard to ASCII case. On success sets *options and *positional
// (argv[0] first, then the positional arguments in their order); an
// unknown option or a bad value is refused with its message (Shift-JIS,
// with its line feed).
Status parse_options(int argc, char** argv, CommandOptions* options, std::vector<char*>* positional);

}  // namespace vandrel
