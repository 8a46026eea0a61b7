// Several vandrel programs converting at once with the same user folder:
// every one succeeds with the same statement, the scratch names of one never
// collide with another's, and nothing is left in the scratch folder. When
// they share a column-major table file, each reads it whole while others
// rewrite it, and it ends row-major with the same content.
//
// The programs' outputs are compared whole, so a failure shows the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace vandrel::robustness;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

constexpr int kPrograms = 6;

class Concurrency : public ScratchTest {
 protected:
  // Starts kPrograms conversions of `table` at once, then checks them all.
  void convert_at_once(const std::string& table, const std::string& expected_sql) {
    std::vector<StartedProgram> started;
    for (int i = 0; i < kPrograms; ++i) {
      started.push_back(start_vandrel_program(
          conversion_args(table, scratch_.path("out" + std::to_string(i) + ".sql"), scratch_.root())));
    }
    std::vector<ProcessEnd> ends;
    for (const StartedProgram& s : started) ends.push_back(finish_vandrel_program(s));
    for (int i = 0; i < kPrograms; ++i) {
      EXPECT_TRUE(ends[i].exited && ends[i].status == 0) << "program " << i << ": " << ends[i].output;
      EXPECT_EQ(ends[i].output, ends[0].output) << "program " << i;
      EXPECT_EQ(read_file_bytes(scratch_.path("out" + std::to_string(i) + ".sql")), expected_sql)
          << "program " << i;
    }
    EXPECT_TRUE(scratch_.scratch_files().empty());
  }
};

TEST_F(Concurrency, SameUserFolderSameTableFile) {
  const std::string table = scratch_.path("rules.kvt");
  write_file_bytes(table, iris_table());
  const ProcessEnd alone = run_vandrel_program(conversion_args(table, scratch_.path("alone.sql"), scratch_.root()));
  ASSERT_TRUE(alone.exited && alone.status == 0) << alone.output;
  const std::string expected = read_file_bytes(scratch_.path("alone.sql"));

  for (int round = 0; round < 3; ++round) convert_at_once(table, expected);
  EXPECT_EQ(read_file_bytes(table), iris_table());

  // Nothing beside the files: no half-written table or SQL file.
  std::vector<std::string> names = tree_of(scratch_.root());
  std::vector<std::string> wanted{"alone.sql"};
  for (int i = 0; i < kPrograms; ++i) wanted.push_back("out" + std::to_string(i) + ".sql");
  wanted.insert(wanted.end(), {"rules.kvt", "temp", "temp/ds"});
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(names, wanted);
}

// Many programs load and rewrite one column-major file at once. A load
// takes the category section through the descriptor it already holds, not
// through a second open of the path, so a rewrite that another program
// renames over the path meanwhile cannot hand it a different file's section.
TEST_F(Concurrency, SharedColumnMajorTableFile) {
  const std::string table = scratch_.path("rules.kvt");
  write_file_bytes(table, iris_table());
  const ProcessEnd alone = run_vandrel_program(conversion_args(table, scratch_.path("alone.sql"), scratch_.root()));
  ASSERT_TRUE(alone.exited && alone.status == 0) << alone.output;
  const std::string expected = read_file_bytes(scratch_.path("alone.sql"));

  // Loaded and rewritten by all of them; repeated, since the window is short.
  for (int round = 0; round < 5; ++round) {
    write_file_bytes(table, column_major_of(iris_table()));
    convert_at_once(table, expected);
    EXPECT_EQ(read_file_bytes(table), iris_table());
  }
}

}  // namespace
