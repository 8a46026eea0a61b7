// The POSIX Env: files, sharing, positions, settings, time and the fatal end.
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "tests/support/run_in_child.h"
#include "tests/support/scratch_root.h"

namespace {

using vandrel::Env;
using vandrel::FileOpenOptions;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

Env* env() { return Env::Default(); }

constexpr FileOpenOptions kReader{.deny_write = true};
constexpr FileOpenOptions kWriter{.write = true, .create = true, .deny_write = true};

class PosixEnvTest : public ScratchTest {};

TEST_F(PosixEnvTest, ExclusiveCreationRefusesAnExistingName) {
  std::string path = scratch_.path("f");
  FileOpenOptions exclusive{.write = true, .create = true, .exclusive = true};
  int error = 0;
  int fd = env()->OpenFile(path.c_str(), exclusive, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env()->OpenFile(path.c_str(), exclusive, &error), -1);
  EXPECT_EQ(error, EEXIST);
  EXPECT_TRUE(env()->CloseFile(fd, &error));
}

TEST_F(PosixEnvTest, NewFilesGetReadAndWritePermissionUnderTheUmask) {
  mode_t old = umask(022);
  std::string path = scratch_.path("f");
  int error = 0;
  int fd = env()->OpenFile(path.c_str(), kWriter, &error);
  umask(old);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  env()->CloseFile(fd, &error);
}

TEST_F(PosixEnvTest, DenyWriteKeepsOutOtherWritersButNotReaders) {
  std::string path = scratch_.path("f");
  write_file_bytes(path, "0123456789");
  int error = 0;

  int reader = env()->OpenFile(path.c_str(), kReader, &error);
  ASSERT_GE(reader, 0);
  int second_reader = env()->OpenFile(path.c_str(), kReader, &error);
  EXPECT_GE(second_reader, 0);
  EXPECT_EQ(env()->OpenFile(path.c_str(), kWriter, &error), -1);
  EXPECT_EQ(error, EACCES);
  env()->CloseFile(reader, &error);
  env()->CloseFile(second_reader, &error);

  int writer = env()->OpenFile(path.c_str(), kWriter, &error);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(env()->OpenFile(path.c_str(), kReader, &error), -1);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(env()->OpenFile(path.c_str(), kWriter, &error), -1);
  // The bulk read of a file's tail still gets in.
  char tail[4] = {};
  EXPECT_EQ(env()->ReadFileAt(path.c_str(), 6, tail, 8, &error), 4);
  EXPECT_EQ(std::string(tail, 4), "6789");
  env()->CloseFile(writer, &error);

  // The lock ends with the descriptor.
  writer = env()->OpenFile(path.c_str(), kWriter, &error);
  EXPECT_GE(writer, 0);
  env()->CloseFile(writer, &error);
}

TEST_F(PosixEnvTest, PositionsBeyondTwoGibibytesStayWhole) {
  std::string path = scratch_.path("big");
  int error = 0;
  int fd = env()->OpenFile(path.c_str(), kWriter, &error);
  ASSERT_GE(fd, 0);
  const int64_t far = (int64_t{3} << 30) + 5;  // a sparse file
  EXPECT_EQ(env()->SeekFile(fd, far, 0, &error), far);
  EXPECT_EQ(env()->WriteFile(fd, "z", 1, &error), 1);
  EXPECT_EQ(env()->SeekFile(fd, 0, 1, &error), far + 1);
  EXPECT_EQ(env()->SeekFile(fd, -1, 2, &error), far);
  char c = 0;
  EXPECT_EQ(env()->ReadFile(fd, &c, 1, &error), 1);
  EXPECT_EQ(c, 'z');
  int64_t size = 0;
  EXPECT_TRUE(env()->GetFileSize(path.c_str(), &size));
  EXPECT_EQ(size, far + 1);
  EXPECT_EQ(env()->ReadFileAt(path.c_str(), far, &c, 10, &error), 1);
  env()->CloseFile(fd, &error);
}

TEST_F(PosixEnvTest, FailuresGiveTheErrorNumber) {
  int error = 0;
  EXPECT_EQ(env()->OpenFile(scratch_.path("missing").c_str(), kReader, &error), -1);
  EXPECT_EQ(error, ENOENT);
  std::string path = scratch_.path("f");
  write_file_bytes(path, "abc");
  int fd = env()->OpenFile(path.c_str(), kReader, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env()->WriteFile(fd, "x", 1, &error), -1);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(env()->SeekFile(fd, -1, 0, &error), -1);
  EXPECT_EQ(error, EINVAL);
  env()->CloseFile(fd, &error);
  EXPECT_EQ(read_file_bytes(path), "abc");
  char byte = 0;
  error = 0;
  EXPECT_EQ(env()->ReadFileAt(scratch_.path("missing").c_str(), 0, &byte, 1, &error), -1);
  EXPECT_EQ(error, ENOENT);
  error = 0;
  EXPECT_EQ(env()->ReadFileAt(path.c_str(), -1, &byte, 1, &error), -1);
  EXPECT_EQ(error, EINVAL);
  // A descriptor that is closed.
  error = 0;
  EXPECT_FALSE(env()->SyncFile(fd, &error));
  EXPECT_EQ(error, EBADF);
  error = 0;
  EXPECT_EQ(env()->ReadDescriptorAt(fd, 0, &byte, 1, &error), -1);
  EXPECT_EQ(error, EBADF);
}

TEST_F(PosixEnvTest, FoldersAndFiles) {
  std::string dir = scratch_.path("d");
  EXPECT_FALSE(env()->PathExists(dir.c_str()));
  EXPECT_TRUE(env()->CreateDirectory(dir.c_str()));
  EXPECT_TRUE(env()->CreateDirectory(dir.c_str()));  // exists afterwards
  EXPECT_TRUE(env()->IsDirectory(dir.c_str()));
  std::string a = dir + "/a", b = dir + "/b";
  write_file_bytes(a, "1");
  write_file_bytes(b, "22");
  EXPECT_FALSE(env()->IsDirectory(a.c_str()));
  // What each path names, links followed.
  const std::string fifo = dir + "/fifo", link = dir + "/null";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  EXPECT_EQ(env()->KindOf(dir.c_str()), vandrel::FileKind::kFolder);
  EXPECT_EQ(env()->KindOf(a.c_str()), vandrel::FileKind::kRegular);
  EXPECT_EQ(env()->KindOf(fifo.c_str()), vandrel::FileKind::kOther);
  EXPECT_EQ(env()->KindOf(link.c_str()), vandrel::FileKind::kOther);
  EXPECT_EQ(env()->KindOf((dir + "/missing").c_str()), vandrel::FileKind::kMissing);
  EXPECT_TRUE(env()->RemoveFile(fifo.c_str()) && env()->RemoveFile(link.c_str()));
  EXPECT_TRUE(env()->RenameFile(a.c_str(), b.c_str()));
  EXPECT_EQ(read_file_bytes(b), "1");
  EXPECT_TRUE(env()->RemoveFile(b.c_str()));
  EXPECT_FALSE(env()->PathExists(b.c_str()));
  EXPECT_FALSE(env()->RemoveFile(b.c_str()));
}

TEST_F(PosixEnvTest, VariablesAndWorkingDirectory) {
  std::string value;
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", "x y"));
  EXPECT_TRUE(env()->GetVariable("VANDREL_TEST_VAR", &value));
  EXPECT_EQ(value, "x y");
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", ""));
  EXPECT_FALSE(env()->GetVariable("VANDREL_TEST_VAR", &value));  // empty counts as absent
  EXPECT_TRUE(env()->SetVariable("VANDREL_TEST_VAR", nullptr));
  EXPECT_FALSE(env()->GetVariable("VANDREL_TEST_VAR", &value));
  std::string cwd;
  ASSERT_TRUE(env()->GetWorkingDirectory(&cwd));
  char* expected = getcwd(nullptr, 0);
  EXPECT_EQ(cwd, expected);
  free(expected);
}

TEST_F(PosixEnvTest, SettingsComeFromKovrantIniInTheRootFolder) {
  auto lookup = [] { return env()->GetProfileString("kovrant.ini", "script", "debug_msg_path", "not found"); };
  EXPECT_EQ(lookup(), "not found");  // no file
  write_file_bytes(scratch_.path("kovrant.ini"), "[Script]\nDEBUG_MSG_PATH = /tmp/log.txt \n");
  EXPECT_EQ(lookup(), "/tmp/log.txt");
  EXPECT_EQ(env()->GetProfileString("kovrant.ini", "script", "other", "dflt"), "dflt");
  unsetenv("ROOTDIR");
  EXPECT_EQ(lookup(), "not found");
}

// A discarded range gives back only the whole pages inside it: the bytes
// of the pages at its ends, which the range shares with other data, keep
// their values.
TEST(PosixEnv, DiscardBufferKeepsThePagesItSharesWithOtherData) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<char> block(6 * page);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(1 + i % 251);
  const std::vector<char> before = block;
  // The range starts and ends inside pages.
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block.data()) + page - 1) & ~(page - 1));
  char* begin = aligned + page / 2;
  const size_t n = 3 * page;
  env()->DiscardBuffer(begin, n);
  for (size_t i = 0; i < block.size(); ++i) {
    const char* at = block.data() + i;
    const bool whole_page_inside = at >= aligned + page && at < aligned + 3 * page;
    if (whole_page_inside) {
      ASSERT_EQ(block[i], 0) << i;
    } else {
      ASSERT_EQ(block[i], before[i]) << i;
    }
  }
}

// A large buffer starts on a large page and spans whole ones, so that all
// of it can be backed by them; it goes back to the C library like any
// block of it, grown by realloc first with its bytes kept.
TEST(PosixEnv, LargeBuffersStartOnALargePageAndSpanWholeOnes) {
  constexpr size_t kLargePage = size_t{2} << 20;
  for (size_t n : {size_t{0}, size_t{1}, size_t{1} << 20, kLargePage, kLargePage + 1, (size_t{5} << 20) + 123}) {
    char* block = static_cast<char*>(env()->AllocateLargeBuffer(n));
    ASSERT_NE(block, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePage, 0u) << n;
    const size_t whole = n == 0 ? kLargePage : (n + kLargePage - 1) / kLargePage * kLargePage;
    EXPECT_GE(malloc_usable_size(block), whole) << n;
    std::memset(block, 0x5a, whole);
    char* grown = static_cast<char*>(realloc(block, whole + kLargePage));
    ASSERT_NE(grown, nullptr) << n;
    EXPECT_EQ(grown[0], 0x5a) << n;
    EXPECT_EQ(grown[whole - 1], 0x5a) << n;
    free(grown);
  }
  // A size that cannot be rounded up to whole pages is refused.
  EXPECT_EQ(env()->AllocateLargeBuffer(SIZE_MAX - 1), nullptr);
}

TEST_F(PosixEnvTest, FileBytesGoStraightToStandardOutput) {
  const std::string path = scratch_.path("shown.txt");
  std::string bytes;
  for (int line = 0; bytes.size() < (size_t{3} << 20); ++line) bytes += "line " + std::to_string(line) + "\n";
  write_file_bytes(path, bytes);
  // Into a pipe, as the console's reader gets them, from an offset to the
  // end and past it.
  const auto end = vandrel::testing::run_in_child(
      [&] {
        int error = 0;
        const int fd = env()->OpenFile(path.c_str(), kReader, &error);
        const int64_t n = static_cast<int64_t>(bytes.size()) - 7;
        if (env()->CopyFileToStream(fd, 7, n, 1, &error) != n || error != 0) return 1;
        // Past the end: what there is, and no error.
        if (env()->CopyFileToStream(fd, n, 100, 1, &error) != 7 || error != 0) return 2;
        return 0;
      },
      vandrel::testing::Capture::kOutputAndError);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(end.output == bytes.substr(7) + bytes.substr(bytes.size() - 7));
  int error = 0;
  EXPECT_EQ(env()->CopyFileToStream(0, 0, 1, 3, &error), 0);
  EXPECT_EQ(error, EINVAL);
}

TEST(PosixEnv, LocalTimeTextHasTheAsctimeForm) {
  std::string text = Env::Default()->LocalTimeText();
  EXPECT_EQ(text.size(), 24u) << text;
  EXPECT_TRUE(std::regex_match(
      text, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << text;
}

using PosixEnvDeathTest = PosixEnvTest;

TEST_F(PosixEnvDeathTest, FatalExitFlushesStandardOutputAndPrintsOneLine) {
  // Shift-JIS bytes, including a lead byte followed by a backslash.
  const std::string message = "DataSheet::\x83\x8B\x81[\x83g \x95\\ \xFF";
  const std::string out = scratch_.path("stdout.txt");
  EXPECT_EXIT(
      {
        if (freopen(out.c_str(), "w", stdout) == nullptr) _exit(9);
        printf("pending output");
        Env::Default()->FatalExit(message.c_str(), 1);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("Kovrant: " + message + "\n"));
  EXPECT_EQ(read_file_bytes(out), "pending output");
  EXPECT_EXIT(Env::Default()->FatalExit("x", 3), ::testing::ExitedWithCode(3), ::testing::Eq("Kovrant: x\n"));
}

}  // namespace

#endif  // !defined(_WIN32)
