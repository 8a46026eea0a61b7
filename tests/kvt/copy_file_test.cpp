// kvt's scratch copy of a table file: byte for byte, a new file only, and
// nothing left behind when it fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "kvt/table_loading.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace vandrel::kvt {
namespace {

namespace fs = std::filesystem;
using vandrel::testing::FaultEnv;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

class CopyFile : public ScratchTest {};

TEST_F(CopyFile, CopiesEveryByte) {
  // Empty, shorter than a read piece, and several pieces with a short end.
  for (size_t size : {size_t{0}, size_t{5}, size_t{3 * 65536 + 7}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string from = scratch_.path("from");
    const std::string to = scratch_.path("to");
    write_file_bytes(from, bytes);
    fs::remove(to);
    const Status copied = copy_file(vandrel::Env::Default(), from.c_str(), to.c_str());
    ASSERT_TRUE(copied.ok()) << copied.text();
    EXPECT_EQ(read_file_bytes(to), bytes) << size;
  }
}

TEST_F(CopyFile, FailuresSayWhichFileAndLeaveNoCopy) {
  const std::string from = scratch_.path("from");
  const std::string to = scratch_.path("to");
  const std::string missing = scratch_.path("missing");
  write_file_bytes(from, std::string(100000, 'x'));
  auto text = [](const std::string& path, const char* what, int error) {
    return path + ": " + what + " (" + std::strerror(error) + ")";
  };

  Status copied = copy_file(vandrel::Env::Default(), missing.c_str(), to.c_str());
  EXPECT_TRUE(copied.IsNotFound());
  EXPECT_EQ(copied.text(), text(missing, "cannot open the file", ENOENT));
  EXPECT_FALSE(fs::exists(to));

  // The copy is a new file: an existing one is neither used nor removed.
  write_file_bytes(to, "someone else's");
  copied = copy_file(vandrel::Env::Default(), from.c_str(), to.c_str());
  EXPECT_TRUE(copied.IsIoError());
  EXPECT_EQ(copied.text(), text(to, "cannot create the scratch copy", EEXIST));
  EXPECT_EQ(read_file_bytes(to), "someone else's");
  fs::remove(to);

  FaultEnv full;
  full.disk_room = 65536;  // the first piece fits, the second finds the disk full
  copied = copy_file(&full, from.c_str(), to.c_str());
  EXPECT_TRUE(copied.IsIoError());
  EXPECT_EQ(copied.text(), text(to, "cannot write the scratch copy", ENOSPC));
  EXPECT_FALSE(fs::exists(to));
}

}  // namespace
}  // namespace vandrel::kvt
