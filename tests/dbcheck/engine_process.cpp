#include "tests/dbcheck/engine_process.h"

#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vandrel::testing {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool convert(const char* to, const char* from, const std::string& text, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  std::string in(text);
  out->assign(in.size() * 3 + 16, '\0');
  char* src = in.data();
  char* dst = out->data();
  size_t src_left = in.size(), dst_left = out->size();
  const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != (size_t)-1;
  iconv_close(cd);
  out->resize(out->size() - dst_left);
  return ok;
}

}  // namespace

bool run_program(const std::vector<std::string>& args, const std::string& input, std::string* output,
                 std::string* error) {
  char folder[] = "/tmp/vandrel-engine-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    *error = "no temporary folder";
    return false;
  }
  const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out",
                    err = std::string(folder) + "/err";
  std::ofstream(in, std::ios::binary) << input;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  *output = read_file(out);
  *error = rc != 0 ? "cannot run " + args[0] : read_file(err);
  for (const std::string& f : {in, out, err}) std::remove(f.c_str());
  rmdir(folder);
  return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::vector<Cell>> parse_tab_separated(const std::string& text) {
  std::vector<std::vector<Cell>> rows;
  std::vector<Cell> row;
  std::string cell;
  bool null = false;
  auto end_cell = [&] {
    if (null && cell.empty()) row.emplace_back();
    else row.emplace_back(cell);
    cell.clear();
    null = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      end_cell();
    } else if (c == '\n') {
      end_cell();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      switch (e) {
        case 'N': null = true; break;
        case 't': cell += '\t'; break;
        case 'n': cell += '\n'; break;
        case 'r': cell += '\r'; break;
        case 'b': cell += '\b'; break;
        case 'f': cell += '\f'; break;
        case '0': cell += '\0'; break;
        default: cell += e; break;
      }
    } else {
      cell += c;
    }
  }
  return rows;
}

bool cp932_to_utf8(const std::string& text, std::string* out) { return convert("UTF-8", "CP932", text, out); }
bool utf8_to_cp932(const std::string& text, std::string* out) { return convert("CP932", "UTF-8", text, out); }

}  // namespace vandrel::testing
