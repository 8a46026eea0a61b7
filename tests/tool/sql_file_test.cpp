// The SQL file written in pieces: every byte lands in order whatever the
// sizes of the pieces, and the target changes only when the whole text is
// in place.
#include "tool/sql_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/cp932.h"
#include "tests/support/fault_env.h"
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
    SqlFileStream file(Env::Default(), path.c_str());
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

// The text as a file with `line_end` for each line feed holds it.
std::string with_line_ends(const std::string& text, const std::string& line_end) {
  std::string out;
  for (char byte : text) {
    if (byte == '\n') {
      out += line_end;
    } else {
      out += byte;
    }
  }
  return out;
}

// What recurs is written once and put again from the file; the finished
// file is read back as the text it was made from. Both for this platform's
// line feeds and for carriage return and line feed.
TEST_F(SqlFileStreamTest, PartsWrittenAgainAndReadBackAreTheTextWritten) {
  for (const std::string line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end.size());
    FaultEnv env;
    env.line_end = line_end;
    Env::SetDefaultForTesting(&env);
    const std::string path = scratch_.path("out.sql");
    // 96 bytes ahead of the block put the 10,381st line end of the block
    // across the first megabyte's edge (the file's lines are 101 bytes
    // long with carriage returns).
    const std::string head(96, 'h');
    std::string block;
    for (int line = 0; block.size() < (size_t{5} << 19); ++line) block += text_of(99, 'A' + line % 7) + "\n";
    const std::string tail = "tail\nend";

    SqlFileStream file(&env, path.c_str());
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    file.write(head);
    const int64_t block_at = file.position();
    file.write(block);
    const int64_t block_end = file.position();
    EXPECT_EQ(block_end - block_at, static_cast<int64_t>(with_line_ends(block, line_end).size()));
    file.write_again(block_at, block_end);  // more than the read window
    const int64_t tail_at = file.position();
    file.write(tail);
    const int64_t tail_end = file.position();
    file.write_again(tail_at, tail_end);  // still gathered, not yet in the file
    file.write_again(tail_end, tail_end);
    file.write_again(block_at + 3, block_at + 5);
    const int64_t size = file.position();
    ASSERT_EQ(file.commit(), SqlFileStatus::kWritten);

    const std::string text = head + block + block + tail + tail + block.substr(3, 2);
    EXPECT_EQ(read_file_bytes(path), with_line_ends(text, line_end));
    struct Span {
      const char* name;
      int64_t from, to;
      std::string expected;
    } spans[] = {
        {"whole file", 0, size, text},
        {"the block written again", block_end, tail_at, block},
        {"nothing", tail_at, tail_at, ""},
    };
    for (const Span& span : spans) {
      std::string got;
      size_t largest = 0;
      EXPECT_TRUE(file.read_back(span.from, span.to, size, [&](std::string_view piece) {
        got.append(piece);
        largest = std::max(largest, piece.size());
      })) << span.name;
      EXPECT_EQ(got, span.expected) << span.name;
      EXPECT_LE(largest, size_t{1} << 20) << span.name;
    }
    Env::SetDefaultForTesting(nullptr);
  }
}

// A file that cannot be read back, or that changed after its commit, hands
// nothing over; a read back refused while writing fails the file.
TEST_F(SqlFileStreamTest, ReadBackRefusedHandsNothingOver) {
  const std::string path = scratch_.path("out.sql");
  for (const char* what : {"opening refused", "file grown", "descriptor read refused"}) {
    SCOPED_TRACE(what);
    write_file_bytes(path, "earlier statement\n");
    FaultEnv env;
    Env::SetDefaultForTesting(&env);
    SqlFileStream file(&env, path.c_str());
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    file.write("SELECT\n");
    if (std::string(what) == "descriptor read refused") {
      env.no_bulk_read = true;
      file.write_again(0, 6);
      EXPECT_EQ(file.commit(), SqlFileStatus::kCannotWrite);
      Env::SetDefaultForTesting(nullptr);
      EXPECT_EQ(read_file_bytes(path), "earlier statement\n");
      EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"});
      continue;
    }
    const int64_t size = file.position();
    ASSERT_EQ(file.commit(), SqlFileStatus::kWritten);
    if (std::string(what) == "file grown") {
      write_file_bytes(path, "SELECT\nmore");
    } else {
      env.open_file = [](const char*, const FileOpenOptions& options, int* error) {
        if (options.write) return 0;
        *error = EACCES;
        return -1;
      };
    }
    bool handed = false;
    EXPECT_FALSE(file.read_back(0, size, size, [&](std::string_view) { handed = true; }));
    EXPECT_FALSE(handed);
    Env::SetDefaultForTesting(nullptr);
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
      SqlFileStream file(&env, path.c_str());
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
    SqlFileStream file(Env::Default(), path.c_str());
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    file.write(text_of(3 << 20, 'a'));
  }
  EXPECT_EQ(read_file_bytes(path), "earlier statement\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"});

  SqlFileStream missing(Env::Default(), scratch_.path("missing/out.sql").c_str());
  EXPECT_EQ(missing.open(), SqlFileStatus::kCannotOpen);
  missing.write("ignored");
  EXPECT_EQ(missing.commit(), SqlFileStatus::kCannotOpen);
}

// The file's texts in its encoding: a Shift-JIS text unchanged, with the
// head line first only when it holds a byte outside ASCII; a UTF-8 file's
// texts converted whatever the pieces cut. Read back and written again,
// the parts are the file's bytes after the head.
TEST_F(SqlFileStreamTest, TextsInTheFilesEncodingWithTheHeadLineWhenNotAscii) {
  const std::string head = "charset cp932;\n";
  const std::string kind = to_cp932("品種");  // 0x95 0x69 0x8E 0xED
  const std::string so = to_cp932("ソ");      // 0x83 0x5C: a trail byte that looks like a backslash
  struct Case {
    const char* name;
    SqlEncoding encoding;
    std::string head;
    std::vector<std::string> pieces;
    std::string expected;  // the file, line feeds as written
  } cases[] = {
      {"ASCII, no head", SqlEncoding::kShiftJis, head, {"DROP x;\n", "SELECT 'a'\n"}, "DROP x;\nSELECT 'a'\n"},
      {"Shift-JIS, the head first", SqlEncoding::kShiftJis, head, {"DROP x;\n", "SELECT '" + kind + "'\n"},
       head + "DROP x;\nSELECT '" + kind + "'\n"},
      {"Shift-JIS, a database without a head", SqlEncoding::kShiftJis, "", {"SELECT '" + kind + "'\n"},
       "SELECT '" + kind + "'\n"},
      {"UTF-8, characters cut between pieces", SqlEncoding::kUtf8, head,
       {"DROP x;\nSELECT '", kind.substr(0, 1), kind.substr(1, 2), kind.substr(3) + "', '" + so.substr(0, 1),
        so.substr(1) + "\xB1'\n"},
       "DROP x;\nSELECT '品種', 'ソｱ'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_.path("out.sql");
    SqlFileStream file(Env::Default(), path.c_str(), {c.encoding, c.head});
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    for (const std::string& piece : c.pieces) file.write(piece);
    const int64_t size = file.position();
    ASSERT_EQ(file.commit(), SqlFileStatus::kWritten);
    const std::string line_end = Env::Default()->TextLineEnd();
    EXPECT_EQ(read_file_bytes(path), with_line_ends(c.expected, line_end));
    const bool headed = c.expected.rfind(head, 0) == 0;
    EXPECT_EQ(file.head(), headed ? head : "");
    std::string back;
    ASSERT_TRUE(file.read_back(0, size, size, [&](std::string_view piece) { back.append(piece); }));
    EXPECT_EQ(back, c.expected.substr(headed ? head.size() : 0));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"});
  }
  // A part written again in a UTF-8 file is its UTF-8 bytes.
  const std::string path = scratch_.path("again.sql");
  SqlFileStream file(Env::Default(), path.c_str(), {SqlEncoding::kUtf8, head});
  ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
  file.write("x ");
  const int64_t from = file.position();
  file.write("'" + kind + "'");
  file.write_again(from, file.position());
  ASSERT_EQ(file.commit(), SqlFileStatus::kWritten);
  EXPECT_EQ(read_file_bytes(path), "x '品種''品種'");
}

// A UTF-8 file is not made from a text that is no Shift-JIS, nor from one
// that ends inside a character: the target keeps its text.
TEST_F(SqlFileStreamTest, TextWithoutUtf8FormLeavesTheTargetAlone) {
  const std::string path = scratch_.path("out.sql");
  for (const std::string bad : {std::string("SELECT '\x81 '"), std::string("SELECT '\x83")}) {
    write_file_bytes(path, "earlier statement\n");
    SqlFileStream file(Env::Default(), path.c_str(), {SqlEncoding::kUtf8, ""});
    ASSERT_EQ(file.open(), SqlFileStatus::kWritten);
    file.write(bad);
    EXPECT_EQ(file.commit(), SqlFileStatus::kCannotEncode);
    EXPECT_EQ(read_file_bytes(path), "earlier statement\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.sql"});
  }
}

}  // namespace
}  // namespace vandrel::testing
