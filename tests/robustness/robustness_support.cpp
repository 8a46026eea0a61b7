/*
 * Supplies the inputs of the robustness tests and runs conversions on them, either by forking and
 * executing the built program or by calling the command in the current process. The table helpers
 * find the rows and the category section from the counts and column types in the file's own
 * header, and the column-major form is cut together from those offsets. A started program is known
 * by its process id and the reading end of one pipe, so several can run before the first is
 * finished and its output collected.
 */
#include "tests/robustness/robustness_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/coding.h"
#include "tests/support/scratch_root.h"
#include "tool/command.h"

namespace fs = std::filesystem;

namespace vandrel::robustness {
namespace {

// A variable set to an empty string counts as unset and gives the fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string iris_table() {
  return testing::read_file_bytes(env_or("VANDREL_SOURCE_DIR", ".") + "/examples/iris_rules.kvt");
}

// Expects the row-major form, since the 16 marker bytes are skipped unchecked. Column type 3 takes
// 8 bytes a cell and other types 4, so with types 3 and 1 a row is 12 bytes and 10 rows put the
// section 120 bytes after data_at.
TableLayout layout_of(const std::string& bytes) {
  TableLayout layout;
  const int32_t columns = decode_int32(bytes.data());
  const int32_t rows = decode_int32(bytes.data() + 4);
  size_t at = 8 + 4 * static_cast<size_t>(columns);
  int64_t width = 0;
  for (int32_t j = 0; j < columns; ++j) width += decode_int32(bytes.data() + 8 + 4 * j) == 3 ? 8 : 4;
  for (int32_t j = 0; j < columns; ++j) at = bytes.find('\n', at) + 1;
  layout.data_at = at + 16;  // the row-major marker
  layout.section_at = layout.data_at + static_cast<size_t>(rows * width);
  return layout;
}

std::string column_major_of(const std::string& bytes) {
  const TableLayout layout = layout_of(bytes);
  const int32_t columns = decode_int32(bytes.data());
  const int32_t rows = decode_int32(bytes.data() + 4);
  std::vector<size_t> widths;
  size_t row_width = 0;
  for (int32_t j = 0; j < columns; ++j) {
    widths.push_back(decode_int32(bytes.data() + 8 + 4 * j) == 3 ? 8 : 4);
    row_width += widths.back();
  }
  std::string out = bytes.substr(0, layout.data_at - 16);
  size_t offset = 0;
  for (int32_t j = 0; j < columns; ++j) {
    // With widths 8 and 4, the second column's cell of row r is the 4 bytes at r * 12 + 8.
    for (int32_t r = 0; r < rows; ++r) out += bytes.substr(layout.data_at + r * row_width + offset, widths[j]);
    offset += widths[j];
  }
  return out + bytes.substr(layout.section_at);
}

std::string vandrel_program() {
  return env_or("VANDREL", (env_or("VANDREL_BINARY_DIR", ".") + "/tool/vandrel").c_str());
}

namespace {

StartedProgram start_program(const std::vector<std::string>& args, const std::function<void()>& before_exec) {
  const std::string program = vandrel_program();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  StartedProgram started;
  int fds[2];
  // Close-on-exec keeps programs started later from holding this pipe open; the dup2 copies on 1
  // and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return started;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (before_exec) before_exec();
    execv(program.c_str(), argv.data());
    // Reached when execv fails; _exit skips the exit handlers inherited from the test.
    _exit(127);
  }
  // While the parent held this end, reading the output would never reach end of file.
  close(fds[1]);
  started.pid = pid;
  started.output_fd = fds[0];
  return started;
}

}  // namespace

ProcessEnd run_vandrel_program(const std::vector<std::string>& args, const std::function<void()>& before_exec) {
  return finish_vandrel_program(start_program(args, before_exec));
}

StartedProgram start_vandrel_program(const std::vector<std::string>& args) { return start_program(args, {}); }

ProcessEnd finish_vandrel_program(const StartedProgram& started) {
  if (started.pid < 0) return {};
  return testing::wait_for_child(started.pid, started.output_fd);
}


std::vector<std::string> conversion_args(const std::string& table, const std::string& sql,
                                         const std::string& user_folder) {
  return {"IrisIn", table, "IrisOut", sql, user_folder};
}

int run_vandrel_command(const std::vector<std::string>& args, Env* env) {
  std::vector<std::string> copy = args;
  std::string name = "vandrel";
  // These pointers lead into name and copy, which must outlive the call. The closing null is not
  // counted: five arguments give argc 6.
  std::vector<char*> argv{name.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run_vandrel(env != nullptr ? env : Env::Default(), static_cast<int>(argv.size()) - 1, argv.data());
}

std::vector<std::string> tree_of(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    names.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vandrel::robustness
