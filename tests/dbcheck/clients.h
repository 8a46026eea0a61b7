// Running a program of the database's own (sqlite3, psql, mariadb) on a
// whole SQL file, as a user would.
#pragma once

#include <string>
#include <vector>

namespace vandrel::testing {

// Runs `args` (the program found on PATH) with standard input from `input`
// (empty: none) and standard output and error to `log`; its exit status,
// or -1 when it could not be run.
int run_program(const std::vector<std::string>& args, const std::string& input, const std::string& log);

}  // namespace vandrel::testing
