// Shared pieces of the robustness tests: the iris rule table in both
// layouts, the vandrel program run as a child process (or the command run
// in a forked child, where a test can break the platform first), and a
// listing of every file left in a user folder.
#pragma once

#include <string>
#include <functional>
#include <vector>

#include "platform/env.h"
#include "tests/support/run_in_child.h"

namespace vandrel::robustness {

// examples/iris_rules.kvt, row-major as shipped.
std::string iris_table();
// The same table with its cells stored column by column and no marker.
std::string column_major_of(const std::string& row_major);
// Offsets in a row-major table file: where the rows begin and where the
// category section begins.
struct TableLayout {
  size_t data_at = 0;
  size_t section_at = 0;
};
TableLayout layout_of(const std::string& row_major);

// The built vandrel program.
std::string vandrel_program();

// How a program or a forked child ended: its status (or the signal's
// number) and its standard output and error together.
using ProcessEnd = testing::ChildEnd;
using testing::Capture;
using testing::run_in_child;

// Runs the vandrel program with `args` (after the program name). `before_exec`
// runs in the child first (limits, signal dispositions).
ProcessEnd run_vandrel_program(const std::vector<std::string>& args,
                               const std::function<void()>& before_exec = {});

// The same, started without waiting: the child's id and the reading end of
// its output, for finish_vandrel_program.
struct StartedProgram {
  int pid = -1;
  int output_fd = -1;
};
StartedProgram start_vandrel_program(const std::vector<std::string>& args);
ProcessEnd finish_vandrel_program(const StartedProgram& started);

// The vandrel command's arguments for one conversion: target, table file,
// result, SQL file, user folder.
std::vector<std::string> conversion_args(const std::string& table, const std::string& sql,
                                         const std::string& user_folder);
// The same, as the command runs in-process.
int run_vandrel_command(const std::vector<std::string>& args, Env* env = nullptr);

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree_of(const std::string& root);

}  // namespace vandrel::robustness
