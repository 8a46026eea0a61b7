// A save that fails (full disk, file size limit, refused rename) leaves the
// earlier file byte for byte as it was and no new file beside it; a failed
// rewrite of a column-major file leaves it column-major, and the reload for
// a column selection stops instead of starting again.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "platform/env.h"
#include "platform/system_text.h"
#include "tests/support/fault_env.h"
#include "tests/support/run_in_child.h"
#include "tests/datasheet/table_file_test_util.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace table_file_test;
using table_file::format_text;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

// Breaks the new table file beside the target: its writes stop with ENOSPC
// once `budget` bytes have gone through, or the rename over the target
// fails.
struct BrokenTableWrites : vandrel::testing::FaultEnv {
  explicit BrokenTableWrites(int64_t budget, bool refuse_rename = false) {
    disk_room = budget;
    room_for_new_files_only = true;
    if (refuse_rename) rename_file = [](const char*, const char*) { return false; };
  }
};

class TableFileSaveFailure : public ScratchTest {
 protected:
  std::vector<std::string> files_in_root() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.root())) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(TableFileSaveFailure, EarlierFileIsUntouched) {
  const std::string target = scratch_.path("t.kvt");
  const std::string original = "the earlier file, not a table at all";
  const std::vector<std::vector<std::string>> cells = {{"p", "1.5"}, {"q", "2.0"}, {"p", "-1"}};
  struct Case {
    int memory;
    int64_t budget;
    bool refuse_rename;
  };
  // Nothing written, part of the file written (whole-table and paged), and
  // a complete file whose rename fails.
  const Case cases[] = {{1000, 0, false}, {1000, 40, false}, {0, 40, false}, {1000, 1 << 30, true}};
  for (const Case& c : cases) {
    write_file_bytes(target, original);
    // The sheet is made through the Env that breaks the save; the faults
    // are set once it is made.
    BrokenTableWrites broken(-1);
    auto sheet = build_sheet(c.memory, {kCategoryColumn, kRealColumn}, {"a", "x"}, cells, &broken);
    const std::string before = describe(*sheet);
    broken.forget_new_files();
    broken.disk_room = c.budget;
    if (c.refuse_rename) broken.rename_file = [](const char*, const char*) { return false; };
    EXPECT_FALSE(sheet->save_file(target.c_str()));
    EXPECT_EQ(sheet->sLoadError, c.refuse_rename ? format_text(msg::kMsgTableReplace, target.c_str())
                                                 : format_text(msg::kMsgTableWrite, target.c_str(), vandrel::error_text(ENOSPC).c_str()));
    EXPECT_EQ(read_file_bytes(target), original);
    EXPECT_EQ(files_in_root(), std::vector<std::string>{"t.kvt"});
    // The sheet itself is unchanged, and a later save works.
    EXPECT_EQ(describe(*sheet), before);
    broken.disk_room = -1;
    broken.rename_file = nullptr;
    EXPECT_TRUE(sheet->save_file(target.c_str()));
  }
}

TEST_F(TableFileSaveFailure, FileSizeLimitInAChild) {
  const std::string target = scratch_.path("t.kvt");
  const std::string original(300, 'o');
  write_file_bytes(target, original);
  std::vector<std::vector<std::string>> cells;
  for (int r = 0; r < 2000; ++r) cells.push_back({"text " + std::to_string(r % 50), std::to_string(r)});
  auto sheet = build_sheet(1000, {kCategoryColumn, kIntegerColumn}, {"c", "i"}, cells);
  auto end = vandrel::testing::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(sheet->save_file(target.c_str()) ? 1 : 0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(read_file_bytes(target), original);
  EXPECT_EQ(files_in_root(), std::vector<std::string>{"t.kvt"});
}

TEST_F(TableFileSaveFailure, FailedRewriteKeepsTheColumnMajorFile) {
  const std::string target = scratch_.path("t.kvt");
  const std::string column_major = file_bytes(worked_example(false));
  write_file_bytes(target, column_major);
  BrokenTableWrites broken(30);
  vandrel::testing::ScopedDefaultEnv guard(&broken);

  // Without a selection the load stands; the file stays column-major.
  DataSheet sheet(1000);
  ASSERT_TRUE(sheet.load_file(target.c_str()));
  EXPECT_EQ(sheet.nRows, 2);
  EXPECT_EQ(read_file_bytes(target), column_major);
  // Only the sheet's own scratch pair: no .trs stays behind.
  EXPECT_EQ(scratch_.scratch_files(), (std::vector<std::string>{"DtStTmp.1.bdt", "DtStTmp.2.hash"}));

  // With a selection the reload cannot go on: refused, once.
  const int32_t selection[] = {0, 1};
  EXPECT_FALSE(sheet.load_file(target.c_str(), selection));
  EXPECT_EQ(sheet.sLoadError, format_text(msg::kMsgTableWrite, target.c_str(), vandrel::error_text(ENOSPC).c_str()));
  EXPECT_EQ(read_file_bytes(target), column_major);
  EXPECT_EQ(files_in_root(), std::vector<std::string>{"t.kvt"});
}

// Only a regular file is rewritten: a column-major table read from what
// the system calls a device or a pipe loads, and nothing is written into
// it; a load with a column selection, which needs the rewrite, is refused.
TEST_F(TableFileSaveFailure, ADeviceOrAPipeIsNeverRewritten) {
  const std::string target = scratch_.path("t.kvt");
  const std::string column_major = file_bytes(worked_example(false));
  write_file_bytes(target, column_major);
  vandrel::testing::FaultEnv device;
  device.kind_of = [&](const char* path) {
    return path == target ? vandrel::FileKind::kOther : device.target()->KindOf(path);
  };
  vandrel::testing::ScopedDefaultEnv guard(&device);
  DataSheet sheet(1000);
  ASSERT_TRUE(sheet.load_file(target.c_str())) << sheet.sLoadError;
  EXPECT_EQ(sheet.nRows, 2);
  EXPECT_EQ(read_file_bytes(target), column_major);
  const int32_t selection[] = {0, 1};
  EXPECT_FALSE(sheet.load_file(target.c_str(), selection));
  EXPECT_EQ(sheet.sLoadError, format_text(msg::kMsgTableRewrite, target.c_str()));
  EXPECT_EQ(read_file_bytes(target), column_major);
  EXPECT_EQ(files_in_root(), std::vector<std::string>{"t.kvt"});
}

// The rewrite of a column-major file replaces the file a link names and
// leaves the link a link; a file this user may not write is not rewritten
// and the load stands.
TEST_F(TableFileSaveFailure, RewriteFollowsLinksAndSparesReadOnlyFiles) {
  const std::string column_major = file_bytes(worked_example(false));
  const std::string row_major = file_bytes(worked_example(true));
  const std::string real = scratch_.path("real.kvt");
  const std::string link = scratch_.path("link.kvt");
  write_file_bytes(real, column_major);
  std::filesystem::create_symlink(real, link);
  {
    DataSheet sheet(1000);
    ASSERT_TRUE(sheet.load_file(link.c_str())) << sheet.sLoadError;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file_bytes(real), row_major);

  // Mode 444 binds only a user without the superuser's rights.
  const std::string readonly = scratch_.path("readonly.kvt");
  write_file_bytes(readonly, column_major);
  chmod(readonly.c_str(), 0444);
  for (const std::string& open : {scratch_.root(), scratch_.root() + "/temp", scratch_.scratch_dir()}) {
    chmod(open.c_str(), 0777);
  }
  auto end = vandrel::testing::run_in_child([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      std::fputs("cannot drop the superuser's rights\n", stderr);
      _exit(1);
    }
    DataSheet sheet(1000);
    const bool loaded = sheet.load_file(readonly.c_str());
    std::fprintf(stderr, "%d %d", loaded ? 1 : 0, sheet.nRows);
    _exit(0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.output, "1 2");
  EXPECT_EQ(read_file_bytes(readonly), column_major);
}

}  // namespace
