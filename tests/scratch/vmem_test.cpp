// VMEM: modes, reads with the end-of-data byte, line and field readers,
// positions, and the write failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "scratch/VMEM.h"
#include "tests/scratch/scratch_fixture.h"

namespace {

using namespace vandrel::testing;
using ::testing::ExitedWithCode;
namespace fs = std::filesystem;

class VmemTest : public ScratchFixture {
 protected:
  // A path-constructed object opened "r+b" on a file holding `bytes`.
  VMEM* reader_over(const std::string& bytes) {
    std::string path = scratch_.path("in.txt");
    write_file_bytes(path, bytes);
    VMEM* file = new VMEM(path.c_str());
    EXPECT_EQ(file->open("r+b"), 1);
    return file;
  }
};
using VmemDeathTest = VmemTest;

TEST_F(VmemTest, ReadAtTheEndStoresTheEndOfDataByte) {
  VMEM* file = reader_over("abc");
  char buffer[8] = {};
  EXPECT_EQ(file->read(buffer, 3), 1);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  for (int i = 0; i < 2; ++i) {
    buffer[0] = 'x';
    EXPECT_EQ(file->read(buffer, 4), 1);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), kEndOfData);
  }
  // A read that gets only part of the bytes fails, and has moved past them.
  EXPECT_EQ(file->seek(1, 0), 1);
  EXPECT_EQ(file->read(buffer, 5), 0);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(file->tell(), 3);
  // A request for no bytes reads nothing and stores nothing.
  EXPECT_EQ(file->seek(0, 0), 1);
  buffer[0] = 'q';
  EXPECT_EQ(file->read(buffer, 0), 1);
  EXPECT_EQ(buffer[0], 'q');
  EXPECT_EQ(file->tell(), 0);
  delete file;
}

TEST_F(VmemTest, ReadLineStopsAtItsLimitAndAtLineEnds) {
  VMEM* file = reader_over("abcdefghijklmnopqrst\nnext\r\nlast\xFFmore");
  char buffer[17];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "abcdefghijklmnop");
  EXPECT_EQ(file->tell(), 16);
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "qrst");
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "next\r");  // a carriage return is an ordinary byte
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "last");  // byte 255 ends a line
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "more");  // no line feed before the end
  EXPECT_EQ(file->tell(), 36);
  EXPECT_EQ(file->read_line(buffer, 16), 1);
  EXPECT_EQ(std::string(buffer), "");
  EXPECT_EQ(file->read_line(buffer, 0), 1);
  EXPECT_EQ(std::string(buffer), "");
  delete file;
}

TEST_F(VmemTest, SkipLineConsumesThroughTheLineFeed) {
  VMEM* file = reader_over("first line\nsecond");
  char buffer[32];
  EXPECT_EQ(file->skip_line(), 1);
  EXPECT_EQ(file->tell(), 11);
  EXPECT_EQ(file->read_line(buffer, 31), 1);
  EXPECT_EQ(std::string(buffer), "second");
  EXPECT_EQ(file->skip_line(), 1);  // at the end
  delete file;
}

TEST_F(VmemTest, ReadFieldKeepsItsSizeAndConsumesTheDelimiter) {
  struct Case {
    std::string bytes;
    int size;
    int whole_line;
    std::string field;
    int64_t position_after;
  };
  const Case kCases[] = {
      {"abcdef,xy\n", 4, 0, "abc", 7},   // the rest of the field is dropped, up to the comma
      {"abcdef,xy\n", 4, 1, "abc", 10},  // in line mode up to the line feed
      {"ab,cd\n", 8, 0, "ab", 3},
      {"ab,cd\n", 8, 1, "ab,cd", 6},
      {"abc\n", 4, 0, "abc", 4},  // exactly size - 1 bytes: the delimiter is still consumed
      {"abc", 8, 0, "abc", 3},    // a last field without line feed
      {"abc", 2, 0, "a", 3},
      {"ab\xFF" "cd", 8, 0, "ab", 3},
      {",x", 8, 0, "", 1},
      {"abc\n", 1, 0, "", 4},
      {"", 8, 1, "", 0},
  };
  for (const Case& c : kCases) {
    VMEM* file = reader_over(c.bytes);
    std::vector<char> buffer(c.size, 'x');
    EXPECT_EQ(file->read_field(buffer.data(), c.size, c.whole_line ? FieldMode::kLine : FieldMode::kField), 1)
        << c.bytes;
    EXPECT_EQ(std::string(buffer.data()), c.field) << c.bytes << " size " << c.size;
    EXPECT_EQ(file->tell(), c.position_after) << c.bytes << " size " << c.size;
    delete file;
  }
}

TEST_F(VmemTest, ModeWords) {
  const std::string path = scratch_.path("f.bin");
  const std::string old_bytes(100, 'o');
  struct Case {
    const char* mode;
    bool existing;
    int result;
    std::string after;  // file content after writing "0123456789"; "-" when missing
  };
  const Case kCases[] = {
      {"w+b", true, 1, "0123456789" + old_bytes.substr(10)},  // kept with its length
      {"w+b", false, 1, "0123456789"},
      {"w", true, 1, "0123456789" + old_bytes.substr(10)},
      {"wb", true, 1, "0123456789"},  // truncated
      {"r+b", true, 1, old_bytes},    // read only: the write changes nothing
      {"r", true, 1, old_bytes},
      {"r+b", false, 0, "-"},
      {"r", false, 0, "-"},
      {"rb", false, 0, "-"},
      {"w+", false, 0, "-"},
      {"W+B", false, 0, "-"},
      {"w+b ", false, 0, "-"},
      {"a", false, 0, "-"},
      {"", false, 0, "-"},
      {nullptr, false, 0, "-"},
  };
  for (const Case& c : kCases) {
    std::string name = c.mode != nullptr ? c.mode : "(null)";
    fs::remove(path);
    if (c.existing) write_file_bytes(path, old_bytes);
    VMEM file(path.c_str());
    EXPECT_EQ(file.open(c.mode), c.result) << name;
    if (c.result == 1) {
      EXPECT_EQ(file.write("0123456789", 10), 1) << name;
      EXPECT_EQ(file.close(), 1) << name;
    }
    EXPECT_EQ(fs::exists(path) ? read_file_bytes(path) : "-", c.after) << name;
  }
}

TEST_F(VmemTest, OpenAndCloseStates) {
  const std::string path = scratch_.path("f.bin");
  VMEM* file = new VMEM(path.c_str());
  EXPECT_EQ(file->close(), 1);  // closed already
  EXPECT_EQ(file->open("r+b"), 0);
  // A failed open leaves the object closed: a later open really opens.
  EXPECT_EQ(file->bOpen, 0);
  EXPECT_EQ(file->open("w+b"), 1);
  EXPECT_EQ(file->open("r+b"), 1);  // already open: nothing happens
  EXPECT_EQ(file->write("ab", 2), 1);
  EXPECT_EQ(file->close(), 1);
  EXPECT_EQ(file->nDataFd, -1);
  EXPECT_EQ(file->open("r+b"), 1);
  char buffer[2];
  EXPECT_EQ(file->read(buffer, 2), 1);
  delete file;  // still open: closed, never removed
  EXPECT_EQ(read_file_bytes(path), "ab");
}

TEST_F(VmemTest, AnOpenFileRefusesOtherWriters) {
  const std::string path = scratch_.path("f.bin");
  VMEM first(path.c_str()), second(path.c_str());
  EXPECT_EQ(first.open("w+b"), 1);
  EXPECT_EQ(second.open("w+b"), 0);
  EXPECT_EQ(second.open("r+b"), 0);
  first.close();
  EXPECT_EQ(second.open("r+b"), 1);
  EXPECT_EQ(first.open("r+b"), 1);  // readers share
  EXPECT_EQ(first.open("w+b"), 1);  // no-op: still the read-only open
}

TEST_F(VmemTest, APathThatDoesNotFitIsRefusedNotCut) {
  const std::string fits = scratch_.root() + "/" + std::string(1023 - scratch_.root().size() - 1, 'a');
  ASSERT_EQ(fits.size(), 1023u);
  VMEM kept(fits.c_str());
  EXPECT_EQ(std::string(kept.pDataPath), fits);

  const std::string too_long = fits + "b";
  VMEM refused(too_long.c_str());
  EXPECT_EQ(std::string(refused.pDataPath), "");
  EXPECT_EQ(refused.open("w+b"), 0);
  VMEM null_path(nullptr);
  EXPECT_EQ(null_path.open("w+b"), 0);
  EXPECT_EQ(scratch_.scratch_files().size(), 0u);
}

TEST_F(VmemTest, ScratchPairReadsAndWritesBothFilesWithWidePositions) {
  VMEM* pair = new VMEM();
  EXPECT_EQ(pair->open("r+b"), 1);  // open from construction: a no-op
  EXPECT_EQ(pair->write("rows", 4), 1);
  EXPECT_EQ(pair->tell(), 4);
  EXPECT_EQ(pair->write_hash_at("texts", 3, 5), 1);
  char buffer[8] = {};
  EXPECT_EQ(pair->read_hash_at(buffer, 3, 5), 1);
  EXPECT_EQ(std::string(buffer, 5), "texts");
  EXPECT_EQ(pair->read_hash_at(buffer, -1, 1), 0);
  EXPECT_EQ(pair->write_hash_at("x", -1, 1), 0);
  EXPECT_EQ(read_file_bytes(pair->pHashPath), std::string("\0\0\0texts", 8));

  // Positions past 2 GiB reach the file whole (a sparse file).
  const int64_t far = (int64_t{1} << 32) + 7;
  EXPECT_EQ(pair->seek(far, 0), 1);
  EXPECT_EQ(pair->tell(), far);
  EXPECT_EQ(pair->write("z", 1), 1);
  EXPECT_EQ(pair->seek(far, 0), 1);
  EXPECT_EQ(pair->read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_EQ(fs::file_size(pair->pDataPath), static_cast<uintmax_t>(far + 1));
  EXPECT_EQ(pair->seek(-1, 0), 0);
  EXPECT_EQ(pair->seek_hash(0, 2), 1);
  delete pair;
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

TEST_F(VmemTest, ShortWritesAndUnwritableDescriptorsAreNotFatal) {
  VMEM* pair = new VMEM();
  env_.write_file = [](int, int64_t n, int* error) -> int64_t {
    if (n == 3) return 2;  // short write
    *error = EBADF;
    return -1;
  };
  EXPECT_EQ(pair->write("abc", 3), 0);
  EXPECT_EQ(pair->write_hash("abc", 3), 0);
  EXPECT_EQ(pair->write("abcd", 4), 1);  // not open for writing: reported as done
  EXPECT_EQ(pair->write_hash("abcd", 4), 1);
  env_.write_file = nullptr;
  delete pair;
}

TEST_F(VmemTest, CloseReportsAFailedDataClose) {
  const std::string path = scratch_.path("f.bin");
  VMEM file(path.c_str());
  ASSERT_EQ(file.open("w+b"), 1);
  int fd = file.nDataFd;
  env_.close_file = [fd](int which, int* error) {
    if (which != fd) return true;
    *error = EIO;
    return false;
  };
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(file.nDataFd, -1);
  env_.close_file = nullptr;
  int error = 0;
  env_.target()->CloseFile(fd, &error);  // the injected failure left it open
}

TEST_F(VmemDeathTest, WriteErrorsEndTheProcessWithTheirMessage) {
  struct Case {
    int error;
    const char* data_message;
    const char* hash_message;
  };
  const Case kCases[] = {
      {EINVAL, msg::kMsgWriteParam, msg::kMsgHashWriteParam},
      {ENOSPC, msg::kMsgWriteNoSpace, msg::kMsgHashWriteNoSpace},
      {EIO, msg::kMsgWriteOther, msg::kMsgHashWriteOther},
      {EFBIG, msg::kMsgWriteOther, msg::kMsgHashWriteOther},
  };
  VMEM* pair = new VMEM();
  const std::string data = pair->pDataPath, hash = pair->pHashPath;
  for (const Case& c : kCases) {
    const int error = c.error;
    env_.write_file = [error](int, int64_t, int* out) -> int64_t {
      *out = error;
      return -1;
    };
    EXPECT_EXIT(pair->write("abc", 3), ExitedWithCode(1),
                ::testing::Eq(fatal_line(format(c.data_message, pair->nDataFd, data.c_str()))))
        << error;
    EXPECT_EXIT(pair->write_hash("abc", 3), ExitedWithCode(1),
                ::testing::Eq(fatal_line(format(c.hash_message, hash.c_str()))))
        << error;
  }
  env_.write_file = nullptr;
  // A null buffer is the parameter error.
  EXPECT_EXIT(pair->write(nullptr, 3), ExitedWithCode(1),
              ::testing::Eq(fatal_line(format(msg::kMsgWriteParam, pair->nDataFd, data.c_str()))));
  // Each fatal end removed the pair's files.
  EXPECT_TRUE(scratch_.scratch_files().empty());
  delete pair;
}

TEST_F(VmemDeathTest, AFailedCloseInTheDestructorIsFatal) {
  VMEM* pair = new VMEM();
  const int hash_fd = pair->nHashFd;
  const std::string hash = pair->pHashPath;
  env_.close_file = [hash_fd](int fd, int* error) {
    if (fd != hash_fd) return true;
    *error = EIO;
    return false;
  };
  EXPECT_EXIT(delete pair, ExitedWithCode(1),
              ::testing::Eq(fatal_line(format(msg::kMsgScratchClose, hash.c_str(), EIO))));
  env_.close_file = nullptr;
  delete pair;
}

}  // namespace
