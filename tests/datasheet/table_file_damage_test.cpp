// Damaged and foreign table files are refused as a whole: load_file returns
// false with the file and the fault in sLoadError, the sheet is left empty,
// and no scratch file stays behind. describe_file refuses each of them with
// the same reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_file_internal.h"
#include "datasheet/table_header.h"
#include "tests/datasheet/table_file_test_util.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace table_file_test;
using table_file::format_text;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

class TableFileDamage : public ScratchTest {
 protected:
  // Loads `bytes` and expects a clean refusal; returns the reason.
  std::string refused(const std::string& bytes, const int32_t* selection = nullptr) {
    const std::string file = scratch_.path("bad.kvt");
    write_file_bytes(file, bytes);
    std::string described_why;
    if (selection == nullptr) {
      table_file::TableFacts facts;
      const vandrel::Status described = table_file::describe_file(vandrel::Env::Default(), file.c_str(), &facts);
      EXPECT_FALSE(described.ok());
      EXPECT_EQ(facts.header.columns, 0);
      EXPECT_TRUE(facts.names.empty());
      described_why = described.text();
    }
    DataSheet sheet(1000);
    EXPECT_FALSE(sheet.load_file(file.c_str(), selection));
    EXPECT_EQ(sheet.nColumns, 0);
    EXPECT_EQ(sheet.nRows, 0);
    EXPECT_EQ(sheet.pVmem, nullptr);
    EXPECT_EQ(sheet.pRowBlock, nullptr);
    EXPECT_TRUE(scratch_.scratch_files().empty());
    if (selection == nullptr) {
      EXPECT_EQ(described_why, sheet.sLoadError);
    }
    return sheet.sLoadError;
  }
  std::string file() { return scratch_.path("bad.kvt"); }
};

TEST_F(TableFileDamage, EveryTruncationIsRefused) {
  for (bool row_major : {true, false}) {
    const std::string whole = file_bytes(worked_example(row_major));
    // Down to the last line feed: a cut text is never read as a whole one.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const std::string why = refused(whole.substr(0, cut));
      EXPECT_NE(why.find(file()), std::string::npos) << cut << ": " << why;
    }
  }
  // Where each piece ends, the reason names it.
  const std::string whole = file_bytes(worked_example(true));
  const auto ends = [&](const char* piece) { return format_text(msg::kMsgTableEndsInside, file().c_str(), piece); };
  EXPECT_EQ(refused(whole.substr(0, 7)), ends(msg::kPieceHeader));
  EXPECT_EQ(refused(whole.substr(0, 12)), ends(msg::kPieceColumnTypes));
  EXPECT_EQ(refused(whole.substr(0, 19)), ends(msg::kPieceColumnNames));
  EXPECT_EQ(refused(whole.substr(0, 30)), ends(msg::kPieceRows));
  EXPECT_EQ(refused(whole.substr(0, 59)), ends(msg::kPieceRows));
  EXPECT_EQ(refused(whole.substr(0, 60)), ends(msg::kPieceCategories));
  // Too few bytes left for the entries that the count line promises.
  EXPECT_EQ(refused(whole.substr(0, 67)), format_text(msg::kMsgTableCategoryCount, file().c_str(), 1, "2"));
  EXPECT_EQ(refused(whole.substr(0, 68)), ends(msg::kPieceCategories));
  EXPECT_EQ(refused(whole.substr(0, 69)), ends(msg::kPieceCategories));
}

TEST_F(TableFileDamage, BadHeaderFieldsAndLayouts) {
  const std::string example = file_bytes(worked_example(true));
  const std::string tail = example.substr(8);
  const std::string f = file();
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {le32(0) + le32(2) + tail, format_text(msg::kMsgTableColumnCount, f.c_str(), 0)},
      {le32(-3) + le32(2) + tail, format_text(msg::kMsgTableColumnCount, f.c_str(), -3)},
      {le32(2) + le32(-1) + tail, format_text(msg::kMsgTableRowCount, f.c_str(), -1)},
      // A count far beyond the file: refused before anything is sized from it.
      {le32(0x7FFFFFFF) + le32(2) + tail, format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceColumnTypes)},
      {le32(13) + le32(2) + tail, format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceColumnNames)},
      // R x W is 2^33: wraps to 0 in 32 bits, far beyond the file in 64.
      {le32(2) + le32(0x20000000) + le32(3) + le32(3) + "a\nx\nkvr2005rowformat",
       format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceRows)},
      {le32(2) + le32(2) + le32(1) + le32(4) + example.substr(16),
       format_text(msg::kMsgTableColumnType, f.c_str(), 2, 4)},
      {le32(2) + le32(2) + le32(0) + le32(3) + example.substr(16),
       format_text(msg::kMsgTableColumnType, f.c_str(), 1, 0)},
      {le32(1) + le32(0) + le32(2) + std::string(1024, 'n') + "\n",
       format_text(msg::kMsgTableNameTooLong, f.c_str(), 1)},
      {le32(1) + le32(0) + le32(2) + std::string("a\0b\n", 4), format_text(msg::kMsgTableNameBad, f.c_str(), 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(c.bytes), c.reason);
}

// A CSV or PMML file given as a table file is named for what it looks like,
// with the command that makes a table file of it; a table file cut short
// or damaged in its first bytes keeps its own reason.
TEST_F(TableFileDamage, TextsAndXmlDocumentsAreNamedForWhatTheyAre) {
  const std::string f = file();
  const std::string text = f + ": " + msg::kMsgNotTableText;
  const std::string xml = f + ": " + msg::kMsgNotTableXml;
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"Sepal.Length:real,Species:category\n5.1,setosa\n", text},
      {"a,b\r\n1,2\r\n", text},
      {"\x95\x69\x8E\xED:category\n\x83\x5C\n", text},  // Shift-JIS
      {"abcd", text},
      {"<?xml version=\"1.0\"?>\n<PMML version=\"4.4\"/>\n", xml},
      {"\xEF\xBB\xBF \n\t<PMML/>", xml},
      {"abc", format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceHeader)},
      {"abcd\x01\x00\x00\x00" + std::string(20, 'x'),
       format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceColumnTypes)},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(c.bytes), c.reason) << c.bytes;
}

TEST_F(TableFileDamage, BadCategorySections) {
  const std::string f = file();
  struct Case {
    std::string section;
    std::string reason;
  };
  const auto count = [&](const char* field) { return format_text(msg::kMsgTableCategoryCount, f.c_str(), 1, field); };
  const auto index = [&](const char* field) { return format_text(msg::kMsgTableCategoryIndex, f.c_str(), 1, field); };
  const std::vector<Case> cases = {
      {"x\n0,p\n1,q\n", count("x")},
      {"-1\n0,p\n1,q\n", count("-1")},
      {"3\n0,p\n1,q\n", count("3")},
      {"2000000000\n0,p\n1,q\n", count("2000000000")},
      {"99999999999\n0,p\n1,q\n", count("99999999999")},
      {"2,\n0,p\n1,q\n", count("2")},
      {"2\n0,p\n2,q\n", index("2")},
      {"2\n0,p\n-1,q\n", index("-1")},
      {"2\n0,p\nq,1\n", index("q")},
      {"2\n0,p\n1\nq\n", index("1")},
      {"2\n1,p\n1,q\n", format_text(msg::kMsgTableCategoryRepeated, f.c_str(), 1, 1)},
      {"2\n0,p\n1", count("2")},
      {"2\n0,p\n1,q", format_text(msg::kMsgTableEndsInside, f.c_str(), msg::kPieceCategories)},
      // A dictionary of one entry: row 2 holds index 1.
      {"1\n0,p\n\n\n\n", format_text(msg::kMsgTableCategoryCell, f.c_str(), 2, 1, 1)},
  };
  for (const Case& c : cases) {
    FileSpec spec = worked_example(true);
    spec.section = c.section;
    EXPECT_EQ(refused(file_bytes(spec)), c.reason) << c.section;
  }

  // A cell outside the dictionary, in each layout and through a selection.
  FileSpec spec = worked_example(true);
  spec.rows[0][0] = le32(-1);
  const std::string cell = format_text(msg::kMsgTableCategoryCell, f.c_str(), 1, 1, -1);
  EXPECT_EQ(refused(file_bytes(spec)), cell);
  const int32_t keep_first[] = {1, 0};
  EXPECT_EQ(refused(file_bytes(spec), keep_first), cell);
  spec.row_major = false;
  const std::string column_major = file_bytes(spec);
  EXPECT_EQ(refused(column_major), cell);
  // The refused column-major file is left as it was.
  EXPECT_EQ(vandrel::testing::read_file_bytes(f), column_major);
}

// describe_file reads the data section in slices; a bad cell far into a
// column-major file is found in the right row, and a good file is
// described without a scratch file and left as it was.
TEST_F(TableFileDamage, DescribeChecksEveryCellWithoutScratchFiles) {
  const int32_t kRows = 200000;  // several slices per column
  FileSpec spec;
  spec.types = {kRealColumn, kCategoryColumn};
  spec.names = {"x", "a"};
  spec.section = "2\n0,p\n1,q\n";
  spec.row_major = false;
  for (int32_t r = 0; r < kRows; ++r) spec.rows.push_back({le64(r), le32(r % 2)});
  const std::string f = file();
  for (int32_t bad_row : {-1, 0, 70000, kRows - 1}) {
    FileSpec damaged = spec;
    if (bad_row >= 0) damaged.rows[static_cast<size_t>(bad_row)][1] = le32(2);
    const std::string bytes = file_bytes(damaged);
    write_file_bytes(f, bytes);
    table_file::TableFacts facts;
    const vandrel::Status described = table_file::describe_file(vandrel::Env::Default(), f.c_str(), &facts);
    EXPECT_TRUE(scratch_.scratch_files().empty());
    EXPECT_EQ(vandrel::testing::read_file_bytes(f), bytes);
    if (bad_row >= 0) {
      EXPECT_FALSE(described.ok());
      EXPECT_EQ(described.text(), format_text(msg::kMsgTableCategoryCell, f.c_str(), bad_row + 1, 2, 2));
      continue;
    }
    ASSERT_TRUE(described.ok()) << described.text();
    EXPECT_EQ(facts.header.rows, kRows);
    EXPECT_FALSE(facts.header.row_major);
    EXPECT_EQ(facts.names, (std::vector<std::string>{"x", "a"}));
    EXPECT_EQ(facts.category_counts, (std::vector<int32_t>{0, 2}));
  }
}

TEST_F(TableFileDamage, MissingFileAndEarlierContentGone) {
  DataSheet sheet(1000);
  const std::string good = scratch_.path("good.kvt");
  write_file_bytes(good, file_bytes(worked_example(true)));
  ASSERT_TRUE(sheet.load_file(good.c_str()));
  const std::string missing = scratch_.path("missing.kvt");
  EXPECT_FALSE(sheet.load_file(missing.c_str()));
  EXPECT_EQ(sheet.sLoadError, format_text(msg::kMsgTableOpen, missing.c_str()));
  EXPECT_EQ(sheet.nColumns, 0);
  EXPECT_EQ(sheet.nRows, 0);
}

}  // namespace
