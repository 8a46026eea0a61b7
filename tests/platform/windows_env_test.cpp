// The Env of Windows: real share modes, the bulk read beside a deny-write
// descriptor, text mode line ends, 64-bit positions, long paths, the profile
// lookup of a bare file name. Built and run (under wine) in the Windows build.
#if defined(_WIN32)

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/scratch_root.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using ::vandrel::testing::read_file_bytes;
using ::vandrel::testing::write_file_bytes;

class WindowsEnvTest : public ::testing::Test {
 protected:
  WindowsEnvTest() {
    char name[] = "vandrel-win-XXXXXX";
    dir_ = (fs::temp_directory_path() / name).string();
    EXPECT_NE(mkdtemp(dir_.data()), nullptr);
  }
  ~WindowsEnvTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Env* env() { return Env::Default(); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  int Open(const std::string& p, bool write, bool deny_write, int* error, bool text = false) {
    FileOpenOptions options;
    options.write = write;
    options.create = write;
    options.deny_write = deny_write;
    options.text = text;
    return env()->OpenFile(p.c_str(), options, error);
  }

  std::string dir_;
};

TEST_F(WindowsEnvTest, DenyWriteIsTheSystemsShareMode) {
  const std::string file = path("held.kvt");
  write_file_bytes(file, "0123456789");
  struct Case {
    const char* what;
    bool held_for_writing;
    bool other_writes;
    bool other_denies_write;
    bool other_opens;
  };
  const Case cases[] = {
      {"writer held, second writer", true, true, false, false},
      {"writer held, deny-write reader", true, false, true, false},
      {"writer held, plain reader", true, false, false, true},
      {"reader held, writer", false, true, false, false},
      {"reader held, deny-write reader", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    int held = Open(file, c.held_for_writing, true, &error);
    ASSERT_GE(held, 0);
    int other = Open(file, c.other_writes, c.other_denies_write, &error);
    EXPECT_EQ(other >= 0, c.other_opens);
    if (other >= 0) {
      EXPECT_TRUE(env()->CloseFile(other, &error));
    } else {
      EXPECT_EQ(error, EACCES);
    }
    // The bulk read of the tail gets in beside every deny-write holder.
    char tail[16] = {};
    EXPECT_EQ(env()->ReadFileAt(file.c_str(), 6, tail, sizeof tail, &error), 4);
    EXPECT_EQ(std::string(tail, 4), "6789");
    EXPECT_TRUE(env()->CloseFile(held, &error));
  }
}

TEST_F(WindowsEnvTest, WritingToAReadOnlyDescriptorIsABadDescriptor) {
  const std::string file = path("read-only.kvt");
  write_file_bytes(file, "abc");
  int error = 0;
  int fd = Open(file, false, true, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env()->WriteFile(fd, "xy", 2, &error), -1);
  EXPECT_EQ(error, EBADF);
  EXPECT_TRUE(env()->CloseFile(fd, &error));
  EXPECT_EQ(read_file_bytes(file), "abc");
}

TEST_F(WindowsEnvTest, TextModeWritesLineFeedsAsCrLfAndLeavesOtherBytes) {
  const std::string file = path("out.sql");
  // Shift-JIS bytes, one of them with a trail byte that is a backslash.
  const std::string text = "SELECT\n\x83\x5c\x83\x74\x83\x67\n\n";
  int error = 0;
  int fd = Open(file, true, false, &error, /*text=*/true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env()->WriteFile(fd, text.data(), static_cast<int64_t>(text.size()), &error),
            static_cast<int64_t>(text.size()));
  EXPECT_TRUE(env()->CloseFile(fd, &error));
  EXPECT_EQ(read_file_bytes(file), "SELECT\r\n\x83\x5c\x83\x74\x83\x67\r\n\r\n");
}

TEST_F(WindowsEnvTest, PositionsBeyondTwoGibibytesStayWhole) {
  const std::string file = path("big.bdt");
  const int64_t far = (int64_t{3} << 30) + 5;
  int error = 0;
  int fd = Open(file, true, true, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env()->SeekFile(fd, far, 0, &error), far);
  EXPECT_EQ(env()->WriteFile(fd, "z", 1, &error), 1);
  EXPECT_EQ(env()->SeekFile(fd, 0, 1, &error), far + 1);
  EXPECT_TRUE(env()->CloseFile(fd, &error));
  int64_t size = 0;
  EXPECT_TRUE(env()->GetFileSize(file.c_str(), &size));
  EXPECT_EQ(size, far + 1);
  char byte = 0;
  EXPECT_EQ(env()->ReadFileAt(file.c_str(), far, &byte, 1, &error), 1);
  EXPECT_EQ(byte, 'z');
}

TEST_F(WindowsEnvTest, FoldersWithTrailingSeparatorsAndFilesWithout) {
  write_file_bytes(path("file.txt"), "x");
  EXPECT_TRUE(env()->IsDirectory(dir_.c_str()));
  EXPECT_TRUE(env()->IsDirectory((dir_ + "/").c_str()));
  EXPECT_TRUE(env()->IsDirectory((dir_ + "\\").c_str()));
  EXPECT_TRUE(env()->PathExists(path("file.txt").c_str()));
  EXPECT_FALSE(env()->IsDirectory(path("file.txt").c_str()));
  EXPECT_FALSE(env()->PathExists(path("file.txt/").c_str()));
  EXPECT_FALSE(env()->PathExists(path("missing").c_str()));
  // What each path names: the null device has no attributes, only a handle.
  EXPECT_EQ(env()->KindOf(dir_.c_str()), vandrel::FileKind::kFolder);
  EXPECT_EQ(env()->KindOf(path("file.txt").c_str()), vandrel::FileKind::kRegular);
  EXPECT_EQ(env()->KindOf(path("missing").c_str()), vandrel::FileKind::kMissing);
  EXPECT_EQ(env()->KindOf("NUL"), vandrel::FileKind::kOther);
  EXPECT_EQ(env()->KindOf("\\\\.\\pipe\\vandrel"), vandrel::FileKind::kOther);
}

TEST_F(WindowsEnvTest, PathsLongerThanMaxPathWork) {
  std::string deep = dir_;
  while (deep.size() < 320) {
    deep += "/a-folder-of-a-deep-tree";
    ASSERT_TRUE(env()->CreateDirectory(deep.c_str())) << deep.size();
  }
  EXPECT_TRUE(env()->IsDirectory(deep.c_str()));
  const std::string file = deep + "/DtStTmp.1.bdt";
  int error = 0;
  int fd = Open(file, true, true, &error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(env()->WriteFile(fd, "rows", 4, &error), 4);
  EXPECT_TRUE(env()->CloseFile(fd, &error));
  const std::string moved = deep + "/../renamed.bdt";
  EXPECT_TRUE(env()->RenameFile(file.c_str(), moved.c_str()));
  int64_t size = 0;
  EXPECT_TRUE(env()->GetFileSize(moved.c_str(), &size));
  EXPECT_EQ(size, 4);
  char bytes[4] = {};
  EXPECT_EQ(env()->ReadFileAt(moved.c_str(), 0, bytes, 4, &error), 4);
  EXPECT_TRUE(env()->RemoveFile(moved.c_str()));
  EXPECT_FALSE(env()->PathExists(moved.c_str()));
}

TEST_F(WindowsEnvTest, RenameReplacesTheTarget) {
  write_file_bytes(path("new"), "new");
  write_file_bytes(path("old"), "old");
  EXPECT_TRUE(env()->RenameFile(path("new").c_str(), path("old").c_str()));
  EXPECT_EQ(read_file_bytes(path("old")), "new");
  EXPECT_FALSE(env()->PathExists(path("new").c_str()));
}

// A bare settings file name is found in the Windows folder.
TEST_F(WindowsEnvTest, ProfileStringOfABareNameComesFromTheWindowsFolder) {
  const char* windows = getenv("WINDIR");
  ASSERT_NE(windows, nullptr);
  const std::string name = "vandrel-test-" + fs::path(dir_).filename().string() + ".ini";
  const std::string ini = std::string(windows) + "\\" + name;
  const std::string long_value(1500, 'p');
  write_file_bytes(ini, "[Script]\r\nDebug_Msg_Path = C:\\logs\\kovrant.log \r\nlong=" + long_value + "\r\n");
  EXPECT_EQ(env()->GetProfileString(name.c_str(), "script", "debug_msg_path", "not found"),
            "C:\\logs\\kovrant.log");
  EXPECT_EQ(env()->GetProfileString(name.c_str(), "script", "other", "not found"), "not found");
  EXPECT_EQ(env()->GetProfileString(name.c_str(), "nosection", "debug_msg_path", "not found"), "not found");
  // Longer than the 1,024-byte buffers: given whole, for the caller to refuse.
  EXPECT_EQ(env()->GetProfileString(name.c_str(), "script", "long", "not found"), long_value);
  fs::remove(ini);
  EXPECT_EQ(env()->GetProfileString(name.c_str(), "script", "debug_msg_path", "not found"), "not found");
}

TEST_F(WindowsEnvTest, VariablesAndWorkingDirectory) {
  std::string value;
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", "x y"));
  EXPECT_TRUE(env()->GetVariable("VANDREL_TEST_VAR", &value));
  EXPECT_EQ(value, "x y");
  const std::string long_value(3000, 'v');
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", long_value.c_str()));
  EXPECT_TRUE(env()->GetVariable("VANDREL_TEST_VAR", &value));
  EXPECT_EQ(value, long_value);
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", ""));
  EXPECT_FALSE(env()->GetVariable("VANDREL_TEST_VAR", &value));  // empty counts as absent
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", nullptr));
  EXPECT_FALSE(env()->GetVariable("VANDREL_TEST_VAR", &value));
  std::string cwd;
  EXPECT_TRUE(env()->GetWorkingDirectory(&cwd));
  EXPECT_TRUE(env()->IsDirectory(cwd.c_str()));
}

TEST(WindowsEnv, LocalTimeTextHasTheAsctimeForm) {
  std::string text = Env::Default()->LocalTimeText();
  EXPECT_EQ(text.size(), 24u);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
      << text;
}

}  // namespace
}  // namespace vandrel

#endif  // defined(_WIN32)
