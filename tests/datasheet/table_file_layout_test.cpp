// Table files as the reader and writer see them: the worked example in
// both layouts, the marker variant, column selections, zero rows, tables
// without category columns, save-then-load round trips in whole-table and
// paged mode, and the memory image and VMEM readers of the category section
// giving the same dictionaries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "platform/env.h"
#include "scratch/VMEM.h"
#include "tests/datasheet/table_file_test_util.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace table_file_test;
using vandrel::testing::read_file_bytes;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

constexpr char kWorkedExample[] =
    "columns 2 rows 2 width 12\n"
    "column 0 type 1 offset 0 name [a]\n"
    "  categories 2: [p] [q]\n"
    "column 1 type 3 offset 4 name [x]\n"
    "row 0 1.5\n"
    "row 1 2\n";

class TableFileLayout : public ScratchTest {
 protected:
  std::string path(const std::string& name) { return scratch_.path(name); }
  // Loads a file written from `bytes`; the sheet's description, or the
  // refusal.
  std::string load(const std::string& bytes, const int32_t* selection = nullptr, int memory = 1000) {
    write_file_bytes(path("t.kvt"), bytes);
    DataSheet sheet(memory);
    if (!sheet.load_file(path("t.kvt").c_str(), selection)) return "refused: " + sheet.sLoadError;
    return describe(sheet);
  }
};

TEST_F(TableFileLayout, WorkedExampleIsSeventyBytesAndLoads) {
  const std::string bytes = file_bytes(worked_example(true));
  ASSERT_EQ(bytes.size(), 70u);
  // Offsets 36 and 60 of the worked example.
  EXPECT_EQ(bytes.substr(36, 12), std::string("\0\0\0\0\0\0\0\0\0\0\xF8\x3F", 12));
  EXPECT_EQ(bytes.substr(60), "2\n0,p\n1,q\n");
  EXPECT_EQ(load(bytes), kWorkedExample);
}

TEST_F(TableFileLayout, SaveWritesTheWorkedExampleByteForByte) {
  auto sheet = build_sheet(1000, {kCategoryColumn, kRealColumn}, {"a", "x"}, {{"p", "1.5"}, {"q", "2.0"}});
  ASSERT_TRUE(sheet->save_file(path("out.kvt").c_str())) << sheet->sLoadError;
  EXPECT_EQ(read_file_bytes(path("out.kvt")), file_bytes(worked_example(true)));
  // Saving over a longer file replaces it whole.
  write_file_bytes(path("long.kvt"), std::string(500, 'z'));
  ASSERT_TRUE(sheet->save_file(path("long.kvt").c_str()));
  EXPECT_EQ(read_file_bytes(path("long.kvt")), file_bytes(worked_example(true)));
}

TEST_F(TableFileLayout, ColumnMajorExampleLoadsAndIsRewrittenRowMajor) {
  const std::string column_major = file_bytes(worked_example(false));
  ASSERT_EQ(column_major.size(), 54u);
  EXPECT_EQ(column_major.substr(20, 8), std::string("\0\0\0\0\x01\0\0\0", 8));
  EXPECT_EQ(column_major.substr(44), "2\n0,p\n1,q\n");

  EXPECT_EQ(load(column_major), kWorkedExample);
  EXPECT_EQ(read_file_bytes(path("t.kvt")), file_bytes(worked_example(true)));
  // The load's own pair is gone with the sheet, and no .trs stays behind.
  EXPECT_TRUE(scratch_.scratch_files().empty());
  // The pair took DtStTmp.1/.2, the split .3 and .4, the join .5.
  EXPECT_EQ(nTempFileStack, 6u);

  DataSheet again(1000);
  ASSERT_TRUE(again.load_file(path("t.kvt").c_str()));
  EXPECT_EQ(describe(again), kWorkedExample);
}

TEST_F(TableFileLayout, MarkerVariantSkipsOneByteOfAnyValue) {
  for (char extra : {'x', '\n', '\xFF', '\0', ','}) {
    FileSpec spec = worked_example(true);
    spec.marker = std::string("kvr2005rowformar") + extra;
    EXPECT_EQ(load(file_bytes(spec)), kWorkedExample) << int(extra);
    // The variant is row-major: the file is left as it was.
    EXPECT_EQ(read_file_bytes(path("t.kvt")), file_bytes(spec));
  }
}

FileSpec four_columns(bool row_major) {
  FileSpec spec;
  spec.types = {kCategoryColumn, kIntegerColumn, kCategoryColumn, kRealColumn};
  spec.names = {"colour", "n", "shape", "w"};
  spec.rows = {{le32(1), le32(-7), le32(0), le64(0.25)},
               {le32(0), le32(8), le32(2), le64(-3.5)},
               {le32(1), le32(9), le32(1), le64(1e300)}};
  // Texts with commas, and entry lines out of order.
  spec.section = "2\n1,blue, dark\n0,red\n3\n0,round\n2,flat,,\n1,square\n";
  spec.row_major = row_major;
  return spec;
}

TEST_F(TableFileLayout, SelectionDropsCategoryAndNumericColumns) {
  struct Case {
    std::vector<int32_t> selection;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, nullptr},  // the same sheet as no selection
      {{0, 1, 1, 0},
       "columns 2 rows 3 width 8\n"
       "column 0 type 2 offset 0 name [n]\n"
       "column 1 type 1 offset 4 name [shape]\n"
       "  categories 3: [round] [square] [flat,,]\n"
       "row -7 0\nrow 8 2\nrow 9 1\n"},
      {{1, 0, 0, 1},
       "columns 2 rows 3 width 12\n"
       "column 0 type 1 offset 0 name [colour]\n"
       "  categories 2: [red] [blue, dark]\n"
       "column 1 type 3 offset 4 name [w]\n"
       "row 1 0.25\nrow 0 -3.5\nrow 1 1.0000000000000001e+300\n"},
  };
  const std::string whole = load(file_bytes(four_columns(true)));
  for (const Case& c : cases) {
    EXPECT_EQ(load(file_bytes(four_columns(true)), c.selection.data()), c.expected ? c.expected : whole);
    // Paged, with a one-row window.
    EXPECT_EQ(load(file_bytes(four_columns(true)), c.selection.data(), 0), c.expected ? c.expected : whole);
    // A column-major file: loaded whole, rewritten, then the selection.
    EXPECT_EQ(load(file_bytes(four_columns(false)), c.selection.data()), c.expected ? c.expected : whole);
    EXPECT_EQ(read_file_bytes(path("t.kvt")).substr(0, 52), file_bytes(four_columns(true)).substr(0, 52));
    EXPECT_TRUE(scratch_.scratch_files().empty());
  }
}

TEST_F(TableFileLayout, ColumnMajorFileMatchesTheRowMajorOne) {
  const std::string row_major = load(file_bytes(four_columns(true)));
  EXPECT_EQ(load(file_bytes(four_columns(false))), row_major);
  // Rewritten: the marker after the names, the rows in row order, the
  // category section written in ascending index order.
  FileSpec rewritten = four_columns(true);
  rewritten.section = "2\n0,red\n1,blue, dark\n3\n0,round\n1,square\n2,flat,,\n";
  EXPECT_EQ(read_file_bytes(path("t.kvt")), file_bytes(rewritten));
  EXPECT_EQ(load(read_file_bytes(path("t.kvt"))), row_major);
}

TEST_F(TableFileLayout, ZeroRowsAndNoCategoryColumns) {
  FileSpec empty = four_columns(true);
  empty.rows.clear();
  EXPECT_EQ(load(file_bytes(empty)),
            "columns 4 rows 0 width 20\n"
            "column 0 type 1 offset 0 name [colour]\n"
            "  categories 2: [red] [blue, dark]\n"
            "column 1 type 2 offset 4 name [n]\n"
            "column 2 type 1 offset 8 name [shape]\n"
            "  categories 3: [round] [square] [flat,,]\n"
            "column 3 type 3 offset 12 name [w]\n");

  FileSpec numeric;
  numeric.types = {kIntegerColumn, kRealColumn};
  numeric.names = {"i", ""};
  numeric.rows = {{le32(5), le64(0.5)}};
  const char* expected =
      "columns 2 rows 1 width 12\n"
      "column 0 type 2 offset 0 name [i]\n"
      "column 1 type 3 offset 4 name []\n"
      "row 5 0.5\n";
  EXPECT_EQ(load(file_bytes(numeric)), expected);
  // The file ends with the data section; a column-major one as well.
  numeric.row_major = false;
  EXPECT_EQ(load(file_bytes(numeric)), expected);
  numeric.row_major = true;
  EXPECT_EQ(read_file_bytes(path("t.kvt")), file_bytes(numeric));

  // A category column without categories, in a table without rows.
  FileSpec none;
  none.types = {kCategoryColumn};
  none.names = {"c"};
  none.section = "0\n";
  EXPECT_EQ(load(file_bytes(none)),
            "columns 1 rows 0 width 4\ncolumn 0 type 1 offset 0 name [c]\n  categories 0:\n");
}

TEST_F(TableFileLayout, SaveThenLoadGivesTheSameSheet) {
  const std::string name1022(1022, 'n');
  const std::string name1023 = std::string(1022, 'm') + "M";
  const std::string text1023(1023, 't');
  const std::vector<std::vector<std::string>> cells = {
      {"a,b", "1", "-0.125", "x"},
      {"", "2", "3", text1023},
      {"a,b", "-2147483648", "1e-300", ",,"},
      {"\x82\xA0\x82\xA2", "2147483647", "0", "x"},
  };
  const std::vector<int32_t> types = {kCategoryColumn, kIntegerColumn, kRealColumn, kCategoryColumn};
  for (int memory : {1000, 0}) {
    auto sheet = build_sheet(memory, types, {name1022, name1023, "r", ""}, cells);
    const std::string before = describe(*sheet);
    ASSERT_TRUE(sheet->save_file(path("round.kvt").c_str())) << sheet->sLoadError;
    // Saving changes nothing in the sheet, paged or not.
    EXPECT_EQ(describe(*sheet), before);

    DataSheet loaded(memory);
    ASSERT_TRUE(loaded.load_file(path("round.kvt").c_str())) << loaded.sLoadError;
    std::string expected = before;
    // A 1,023-byte name is written with its first 1,022 bytes.
    expected.replace(expected.find(name1023), name1023.size(), name1023.substr(0, 1022));
    EXPECT_EQ(describe(loaded), expected);
    EXPECT_EQ(loaded.bWholeTable, memory == 0 ? 0 : 1);
  }
}

TEST_F(TableFileLayout, LongTextsAndNamesAreCutOnReading) {
  FileSpec spec;
  spec.types = {kCategoryColumn};
  spec.names = {std::string(1023, 'n')};
  spec.rows = {{le32(0)}};
  spec.section = "1\n0," + std::string(1500, 'x') + "\n";
  std::string expected = "columns 1 rows 1 width 4\ncolumn 0 type 1 offset 0 name [" + std::string(1023, 'n') +
                         "]\n  categories 1: [" + std::string(1023, 'x') + "]\nrow 0\n";
  EXPECT_EQ(load(file_bytes(spec)), expected);
}

// Makes the bulk read of the tail fail, so that the category section is
// read through the table file's VMEM.

TEST_F(TableFileLayout, ImageAndVmemReadersGiveTheSameDictionaries) {
  std::vector<FileSpec> files = {four_columns(true), worked_example(true)};
  files.push_back(four_columns(true));
  files.back().section += "trailing bytes, never read\n";
  const std::vector<int32_t> drop_first = {0, 1, 1, 1};
  for (const FileSpec& spec : files) {
    const int32_t* selection = spec.types.size() == 4 ? drop_first.data() : nullptr;
    const std::string by_image = load(file_bytes(spec), selection);
    vandrel::testing::FaultEnv fallback;
    fallback.no_bulk_read = true;
    std::string by_vmem;
    {
      vandrel::testing::ScopedDefaultEnv installed(&fallback);
      by_vmem = load(file_bytes(spec), selection);
    }
    EXPECT_GT(fallback.bulk_reads, 0);
    EXPECT_EQ(by_vmem, by_image);
    EXPECT_EQ(by_image.rfind("refused", 0), std::string::npos) << by_image;
  }
}

}  // namespace

namespace {

// Every line of a category section ends with its line feed: a last line
// without one is a file cut short, whatever it holds (a cut text cannot be
// told from a whole one), through a selection as well. A table without rows
// may have no section at all. Both readers agree.
TEST_F(TableFileLayout, SectionWithoutItsLastLineFeedIsCutShortButARowlessTableNeedsNone) {
  struct Case {
    FileSpec spec;
    std::vector<int32_t> selection;  // empty: none
    std::string expected;            // the sheet's description, or "refused: ..."
  };
  const std::string cut_short = "refused: " + table_file::format_text(msg::kMsgTableEndsInside,
                                                                      path("t.kvt").c_str(),
                                                                      msg::kPieceCategories);
  std::vector<Case> cases;
  for (const char* section : {"2\n0,p\n1,q", "2\n0,p\n1,", "2\n0,p\n1,qqqqqqqqqqqq"}) {
    for (bool row_major : {true, false}) {
      FileSpec spec = worked_example(row_major);
      spec.section = section;
      cases.push_back({spec, {}, cut_short});
    }
  }
  FileSpec spec = worked_example(true);
  spec.section = "2\n0,p\n1," + std::string(1500, 'q');
  cases.push_back({spec, {}, cut_short});

  // A dropped column's last line is checked the same way.
  spec = four_columns(true);
  spec.section.pop_back();
  cases.push_back({spec, {1, 1, 0, 1}, cut_short});

  // No rows, two category columns, no section: empty dictionaries.
  spec = four_columns(true);
  spec.rows.clear();
  spec.section.clear();
  cases.push_back({spec, {},
                   "columns 4 rows 0 width 20\n"
                   "column 0 type 1 offset 0 name [colour]\n"
                   "  categories 0:\n"
                   "column 1 type 2 offset 4 name [n]\n"
                   "column 2 type 1 offset 8 name [shape]\n"
                   "  categories 0:\n"
                   "column 3 type 3 offset 12 name [w]\n"});
  // ... but a section that stops after the first column is still cut short.
  spec.section = "0\n";
  cases.push_back({spec, {}, cut_short});
  // Rows whose dictionaries are missing are refused as before.
  spec = worked_example(true);
  spec.section.clear();
  cases.push_back({spec, {}, cut_short});

  for (const Case& c : cases) {
    const int32_t* selection = c.selection.empty() ? nullptr : c.selection.data();
    EXPECT_EQ(load(file_bytes(c.spec), selection), c.expected) << c.spec.section;
    vandrel::testing::FaultEnv fallback;
    fallback.no_bulk_read = true;
    vandrel::testing::ScopedDefaultEnv installed(&fallback);
    EXPECT_EQ(load(file_bytes(c.spec), selection), c.expected) << "VMEM reader: " << c.spec.section;
  }
}

}  // namespace
