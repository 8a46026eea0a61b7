// Loads of a table larger than the slices and runs the loader reads at
// once: whole table and paged window, row-major and column-major files all
// give the same sheet and the same rewritten file, move the scratch-name
// counter alike, and report the same damaged category cell as a check of
// each whole block would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "scratch/VMEM.h"
#include "tests/datasheet/table_file_test_util.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace table_file_test;
using table_file::format_text;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

// 60,000 rows of 20 bytes: 1.2 MB, more than one 256 KB slice, one 1 MB
// run of the column-major reader and one 1,000,000-byte paged window.
constexpr int kRows = 60000;
// Budgets: the whole table, and a window of 50,000 rows.
constexpr int kWhole = 1000;
constexpr int kPaged = 1;

FileSpec large_table(bool row_major) {
  FileSpec spec;
  spec.types = {kCategoryColumn, kIntegerColumn, kRealColumn, kCategoryColumn};
  spec.names = {"a", "n", "x", "b"};
  for (int r = 0; r < kRows; ++r) {
    spec.rows.push_back({le32(r % 7), le32(r * 3 - 5), le64(r * 0.25 - 100.0), le32((r / 3) % 5)});
  }
  spec.section = "7\n";
  for (int i = 0; i < 7; ++i) spec.section += std::to_string(i) + ",a" + std::to_string(i) + "\n";
  spec.section += "5\n";
  for (int i = 0; i < 5; ++i) spec.section += std::to_string(i) + ",b,text " + std::to_string(i) + "\n";
  spec.row_major = row_major;
  return spec;
}

class LargeTableLoad : public ScratchTest {
 protected:
  struct Loaded {
    bool ok = false;
    std::string error;
    std::string content;
    bool whole = false;
    unsigned names_drawn = 0;
    std::string file_after;
  };

  Loaded load(const std::string& bytes, int memory) {
    const std::string file = scratch_.path("t.kvt");
    write_file_bytes(file, bytes);
    Loaded out;
    const unsigned before = nTempFileStack;
    {
      DataSheet sheet(memory);
      out.ok = sheet.load_file(file.c_str());
      out.error = sheet.sLoadError;
      out.whole = sheet.bWholeTable != 0;
      out.names_drawn = nTempFileStack - before;
      if (out.ok) out.content = describe(sheet);
    }
    EXPECT_TRUE(scratch_.scratch_files().empty());
    out.file_after = read_file_bytes(file);
    return out;
  }
};

TEST_F(LargeTableLoad, EveryPathGivesTheSameSheetAndFile) {
  const std::string row_major = file_bytes(large_table(true));
  const std::string column_major = file_bytes(large_table(false));
  const Loaded reference = load(row_major, kWhole);
  ASSERT_TRUE(reference.ok) << reference.error;
  ASSERT_TRUE(reference.whole);
  EXPECT_EQ(reference.names_drawn, 2u);

  struct Case {
    const char* name;
    const std::string& bytes;
    int memory;
    bool whole;
    unsigned names_drawn;  // the sheet's pair, and for a conversion 4 split and 3 join names
  } cases[] = {
      {"row-major, paged", row_major, kPaged, false, 2},
      {"column-major, whole table", column_major, kWhole, true, 9},
      {"column-major, paged", column_major, kPaged, false, 9},
  };
  for (const Case& c : cases) {
    const Loaded got = load(c.bytes, c.memory);
    ASSERT_TRUE(got.ok) << c.name << ": " << got.error;
    EXPECT_EQ(got.whole, c.whole) << c.name;
    EXPECT_EQ(got.names_drawn, c.names_drawn) << c.name;
    EXPECT_TRUE(got.content == reference.content) << c.name;
    // A column-major file is rewritten row-major, byte for byte as saved.
    EXPECT_TRUE(got.file_after == row_major) << c.name;
  }
}

TEST_F(LargeTableLoad, DamagedCellReportedAsByAWholeBlockCheck) {
  // Column b is damaged at row 3 (first window), column a at row 55,000
  // (second window, a late slice). A block is checked column by column, so
  // the whole table names column a, and the paged window's first block
  // names column b.
  FileSpec spec = large_table(true);
  spec.rows[3][3] = le32(5);
  spec.rows[55000][0] = le32(-2);
  const std::string column_a = format_text(msg::kMsgTableCategoryCell, scratch_.path("t.kvt").c_str(), 55001, 1, -2);
  const std::string column_b = format_text(msg::kMsgTableCategoryCell, scratch_.path("t.kvt").c_str(), 4, 4, 5);
  for (bool row_major : {true, false}) {
    spec.row_major = row_major;
    const std::string bytes = file_bytes(spec);
    const Loaded whole = load(bytes, kWhole);
    EXPECT_FALSE(whole.ok);
    EXPECT_EQ(whole.error, column_a) << "row-major " << row_major;
    const Loaded paged = load(bytes, kPaged);
    EXPECT_FALSE(paged.ok);
    EXPECT_EQ(paged.error, column_b) << "row-major " << row_major;
    // A refused file stays as it was.
    EXPECT_TRUE(whole.file_after == bytes && paged.file_after == bytes);
  }
}

}  // namespace
