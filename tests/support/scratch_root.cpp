#include "tests/support/scratch_root.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch/VMEM.h"

namespace fs = std::filesystem;

namespace vandrel::testing {

namespace {
// VANDREL_SOURCE_DIR and VANDREL_BINARY_DIR for tests run straight from a
// build folder; a value given by the caller stays. On Windows standard
// output is fully buffered when it goes to a file: unbuffered, a test
// program that dies there still shows the test it died in.
struct BuildFolders {
  BuildFolders() {
#ifdef _WIN32
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
#ifdef VANDREL_TEST_SOURCE_DIR
    setenv("VANDREL_SOURCE_DIR", VANDREL_TEST_SOURCE_DIR, 0);
#endif
#ifdef VANDREL_TEST_BINARY_DIR
    setenv("VANDREL_BINARY_DIR", VANDREL_TEST_BINARY_DIR, 0);
#endif
  }
} build_folders;
}  // namespace

ScratchRoot::ScratchRoot() {
  std::string tmpl = (fs::temp_directory_path() / "vandrel-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  root_ = tmpl;
  fs::create_directories(scratch_dir());
  setenv("ROOTDIR", root_.c_str(), 1);
  nTempFileStack = 1;
}

ScratchRoot::~ScratchRoot() {
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::vector<std::string> ScratchRoot::scratch_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch_dir(), ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vandrel::testing
