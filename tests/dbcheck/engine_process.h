// Engines reached through a program of their own (a client, or node with
// an engine package): a SQL script is handed to the program on its
// standard input or as a file, and the rows it prints come back as
// tab-separated text.
#pragma once

#include <string>
#include <vector>

#include "tests/dbcheck/databases.h"

namespace vandrel::testing {

// Runs `args` (args[0] a path, or a name found on PATH) with `input` as its
// standard input; its standard output goes to `output`. False, with the
// program's standard error (or why it could not run) in `error`, unless it
// exited with 0.
bool run_program(const std::vector<std::string>& args, const std::string& input, std::string* output,
                 std::string* error);

// Rows of tab-separated text: one line a row, \N a NULL, and the escapes
// \t \n \r \b \f \0 \\ (any other escaped character stands for itself).
std::vector<std::vector<Cell>> parse_tab_separated(const std::string& text);

// Code page 932 text as UTF-8 and back; false when a byte sequence has no
// such form.
bool cp932_to_utf8(const std::string& text, std::string* out);
bool utf8_to_cp932(const std::string& text, std::string* out);

}  // namespace vandrel::testing
