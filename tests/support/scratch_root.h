// A fresh user folder for one test: <tmp>/vandrel-test-XXXXXX with its
// temp/ds scratch folder, ROOTDIR pointing at it and the scratch-name counter
// back at 1. Removed (with whatever is left in it) when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::testing {

class ScratchRoot {
 public:
  ScratchRoot();
  ~ScratchRoot();
  const std::string& root() const { return root_; }
  // <root>/temp/ds
  std::string scratch_dir() const { return root_ + "/temp/ds"; }
  // A path inside the root.
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Names of the files in the scratch folder, sorted.
  std::vector<std::string> scratch_files() const;

 private:
  std::string root_;
};

// Test fixture owning a ScratchRoot.
class ScratchTest : public ::testing::Test {
 protected:
  ScratchRoot scratch_;
};

// Whole-file helpers for tests.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

}  // namespace vandrel::testing
