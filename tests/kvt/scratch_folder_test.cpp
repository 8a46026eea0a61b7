// kvt's scratch folder: the ROOTDIR it is given, or a private folder per run
// that only its user may enter and that goes away with the run.
#include "kvt/scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_root.h"

namespace vandrel::kvt {
namespace {

namespace fs = std::filesystem;
using vandrel::testing::ScratchTest;

class KvtScratchFolder : public ScratchTest {
 protected:
  void SetUp() override {
    saved_tmpdir_ = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    setenv("TMPDIR", scratch_.root().c_str(), 1);
    unsetenv("ROOTDIR");
  }
  void TearDown() override {
    if (saved_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    }
    setenv("ROOTDIR", scratch_.root().c_str(), 1);
  }
  std::string saved_tmpdir_;
};

TEST_F(KvtScratchFolder, PrivateFolderPerRunRemovedAtItsEnd) {
  std::string first_root;
  {
    ScratchFolder first(vandrel::Env::Default());
    ScratchFolder second(vandrel::Env::Default());
    const Status prepared = first.prepare();
    ASSERT_TRUE(prepared.ok()) << prepared.text();
    first_root = getenv("ROOTDIR");
    unsetenv("ROOTDIR");
    ASSERT_TRUE(second.prepare().ok());
    const std::string second_root = getenv("ROOTDIR");
    EXPECT_NE(first_root, second_root);
    for (const std::string& root : {first_root, second_root}) {
      EXPECT_EQ(fs::path(root).parent_path(), fs::path(scratch_.root()));
      EXPECT_EQ(fs::path(root).filename().string().rfind("kvt-", 0), 0u) << root;
      struct stat st;
      ASSERT_EQ(stat(root.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << root;
      EXPECT_TRUE(fs::is_directory(root + "/temp/ds"));
    }
    // Whatever a run leaves in it (the .trs files of a conversion) goes too.
    std::ofstream(first_root + "/temp/ds/DtStTmp.9.trs") << "x";
  }
  EXPECT_FALSE(fs::exists(first_root));
  // Nothing but what the fixture made.
  for (const auto& e : fs::directory_iterator(scratch_.root())) {
    EXPECT_EQ(e.path().filename().string(), "temp");
  }
}

TEST_F(KvtScratchFolder, GivenRootDirIsUsedAndKept) {
  setenv("ROOTDIR", scratch_.root().c_str(), 1);
  fs::remove_all(scratch_.root() + "/temp");
  {
    ScratchFolder folder(vandrel::Env::Default());
    const Status prepared = folder.prepare();
    ASSERT_TRUE(prepared.ok()) << prepared.text();
    EXPECT_TRUE(fs::is_directory(scratch_.scratch_dir()));
  }
  EXPECT_TRUE(fs::is_directory(scratch_.scratch_dir()));
}

}  // namespace
}  // namespace vandrel::kvt
