// The SQL file written in pieces: every byte lands in order whatever the
// sizes of the pieces, and the target changes only when the whole text is
// in place.
#include "tool/sql_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/scratch_root.h"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;

// A text of `size` bytes that shows where a byte went missing or moved.
std::string text_of(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 61);
  return text;
}

class SqlFileStreamTest : public ScratchTest {
 protected:
  void TearDown() override { Env::SetDefaultForTesting(nullptr); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_.root())) {
      if (e.path().filename() != "temp") names.push_back(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(SqlFileStreamTest, PiecesOfAnySizeLandInOrder) {
  const size_t mb = size_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
  } cases[] = {
      {"many small pieces past the buffer", std::vector<size_t>(30000, 97)},
      {"one piece larger than the buffer", {3 * mb + 5}},
      {"small, large, small", {10, 2 * mb, 1, mb - 1, mb, 7}},
      {"nothing at all", {}},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_.path("out.sql");
    std::string expected;
    SqlFileStream file(path.c_str());
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten) << c.name;
    char seed = 'A';
    for (size_t size : c.sizes) {
      const std::string piece = text_of(size, seed++);
      file.write(piece);
      // The file is written in text mode: on Windows a line feed lands as
      // carriage return and line feed.
      for (char byte : piece) {
#ifdef _WIN32
        if (byte == '\n') expected += '\r';
#endif
        expected += byte;
      }
    }
    ASSERT_EQ(file.commit(), SqlFileStatus::kWritten) << c.name;
    EXPECT_EQ(read_file_bytes(path), expected) << c.name;
    EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"}) << c.name;
  }
}

// The disk fills after part of the text has reached the new file.
class FullDiskEnv : public EnvWrapper {
 public:
  explicit FullDiskEnv(int writes_that_succeed) : EnvWrapper(Env::Default()), left_(writes_that_succeed) {}
  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    if (left_-- > 0) return target()->WriteFile(fd, buffer, n, error);
    *error = ENOSPC;
    return -1;
  }

 private:
  int left_;
};

TEST_F(SqlFileStreamTest, FailureAfterPartOfTheTextLeavesTheTargetAlone) {
  const std::string path = scratch_.path("out.sql");
  for (int succeed : {0, 1, 3}) {
    write_file_bytes(path, "earlier statement\n");
    FullDiskEnv env(succeed);
    Env::SetDefaultForTesting(&env);
    {
      SqlFileStream file(path.c_str());
      ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
      for (int i = 0; i < 200; ++i) file.write(text_of(50000, 'a'));
      EXPECT_EQ(file.commit(), SqlFileStatus::kCannotWrite) << succeed;
    }
    Env::SetDefaultForTesting(nullptr);
    EXPECT_EQ(read_file_bytes(path), "earlier statement\n") << succeed;
    EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"}) << succeed;
  }
}

TEST_F(SqlFileStreamTest, StreamDroppedBeforeCommitLeavesNothing) {
  const std::string path = scratch_.path("out.sql");
  write_file_bytes(path, "earlier statement\n");
  {
    SqlFileStream file(path.c_str());
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    file.write(text_of(3 << 20, 'a'));
  }
  EXPECT_EQ(read_file_bytes(path), "earlier statement\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"});

  SqlFileStream missing(scratch_.path("missing/out.sql").c_str());
  EXPECT_EQ(missing.open(), SqlFileStatus::kCannotOpen);
  missing.write("ignored");
  EXPECT_EQ(missing.commit(), SqlFileStatus::kCannotOpen);
}

}  // namespace
}  // namespace vandrel::testing
