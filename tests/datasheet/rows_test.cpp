// Row storage of DataSheet: the budget, the column layout, whole-table and
// paged row blocks, the shrinking retry under allocation failures, paging
// through the data file, the live-sheet counters and their log lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "scratch/VMEM.h"
#include "scratch/debug_log.h"
#include "tests/support/fault_env.h"
#include "tests/support/sheets.h"
#include "tests/support/run_in_child.h"
#include "tests/support/scratch_root.h"

namespace {

using vandrel::testing::read_file_bytes;
using vandrel::testing::run_in_child;
using vandrel::testing::ScratchTest;

std::unique_ptr<DataSheet> make_sheet(int memory, const std::vector<int32_t>& types, int rows) {
  return vandrel::testing::empty_sheet(memory, types, rows, false);
}

// Row r of the integer+real layout used by the paging tests.
std::string row_bytes(int r) {
  std::string row(12, '\0');
  vandrel::encode_int32(row.data(), r * 7 + 1);
  vandrel::encode_double(row.data() + 4, r * 0.5 - 3.0);
  return row;
}

// The sheet reads row r back as row_bytes(r) wrote it.
void expect_row(DataSheet& sheet, int r) {
  int i = 0;
  double d = 0;
  sheet.get_int(r, 0, &i);
  sheet.get_real(r, 1, &d);
  ASSERT_EQ(i, r * 7 + 1) << r;
  ASSERT_EQ(d, r * 0.5 - 3.0) << r;
}

TEST(DataSheetBudget, ConstructorArgumentBecomesBytes) {
  const struct {
    int memory;
    int bytes;
  } cases[] = {
      {1000, 1000000000},    {1999, 1999000000},    {2000, 1999000000}, {0, 0},
      {1, 1000000},          {999999, 1999000000},  {1000000, 1000000}, {5000000, 5000000},
      {INT_MAX, 1999000000}, {-1, 0},               {INT_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataSheet::budget_bytes(c.memory), c.bytes) << c.memory;
  }
}

class DataSheetRows : public ScratchTest {};

TEST_F(DataSheetRows, ConstructionLeavesAnEmptySheet) {
  DataSheet sheet(-5);
  EXPECT_EQ(sheet.nMemBudget, 0);
  EXPECT_EQ(sheet.nPoolCapacity, 2000000);
  EXPECT_EQ(sheet.nRows, 0);
  EXPECT_EQ(sheet.nColumns, 0);
  EXPECT_EQ(sheet.pRowBlock, nullptr);
  EXPECT_EQ(sheet.pVmem, nullptr);
  EXPECT_EQ(sheet.pHashSlots, nullptr);
}

TEST_F(DataSheetRows, LayoutGivesWidthsAndOffsets) {
  auto sheet = make_sheet(1000, {1, 2, 3, 7, 3, 0}, 2);
  EXPECT_EQ(sheet->nColumns, 6);
  EXPECT_EQ(sheet->nRowWidth, 4 + 4 + 8 + 4 + 8 + 4);
  const int32_t offsets[] = {0, 4, 8, 16, 20, 28};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(sheet->pColumnOffsets[c], offsets[c]) << c;
  EXPECT_STREQ(sheet->ppColumnNames[3], "c3");

  // A selection keeps only the columns marked 1, in their order.
  DataSheet picked(1000);
  const int32_t types[] = {3, 2, 1, 3};
  const int32_t selection[] = {0, 1, 2, 1};
  ASSERT_TRUE(picked.set_column_layout(selection, types, 4));
  EXPECT_EQ(picked.nColumns, 2);
  EXPECT_EQ(picked.nRowWidth, 12);
  EXPECT_EQ(picked.pColumnTypes[0], 2);
  EXPECT_EQ(picked.pColumnTypes[1], 3);
  EXPECT_EQ(picked.pColumnOffsets[1], 4);
}

TEST_F(DataSheetRows, WholeTableOrPagedAtTheBoundary) {
  const struct {
    int memory;
    int rows;
    bool whole;
    int block_rows;
    int budget_after;
  } cases[] = {
      // 12-byte rows against a budget of 1,200,000 bytes.
      {1200000, 100000, true, 100000, 1200000},
      {1200000, 100001, false, 100000, 1200000},
      {1200000, 99999, true, 99999, 1199988},
      // No rows: a whole table in a zero-byte block.
      {1200000, 0, true, 0, 0},
      // No budget: a paged window of one row.
      {0, 5, false, 1, 12},
  };
  for (const auto& c : cases) {
    auto sheet = make_sheet(c.memory, {2, 3}, c.rows);
    EXPECT_EQ(sheet->bWholeTable != 0, c.whole) << c.rows;
    EXPECT_EQ(sheet->nBlockRows, c.block_rows) << c.rows;
    EXPECT_EQ(sheet->nMemBudget, c.budget_after) << c.rows;
    EXPECT_NE(sheet->pRowBlock, nullptr);
    EXPECT_EQ(sheet->nBlockFirstRow, 0);
    EXPECT_EQ(sheet->nBlockRowsUsed, 0);
    EXPECT_EQ(sheet->bBlockDirty, 0);
  }
}

TEST_F(DataSheetRows, ScratchPairLivesWithTheSheet) {
  auto sheet = make_sheet(1000, {2}, 3);
  EXPECT_EQ(scratch_.scratch_files(), (std::vector<std::string>{"DtStTmp.1.bdt", "DtStTmp.2.hash"}));
  sheet.reset();
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

TEST_F(DataSheetRows, WholeTableNeverTouchesTheDataFile) {
  auto sheet = make_sheet(1000, {2, 3}, 50);
  for (int r = 0; r < 50; ++r) ASSERT_EQ(sheet->add_row(row_bytes(r).data()), 12);
  for (int r = 0; r < 50; ++r) expect_row(*sheet, r);
  EXPECT_EQ(std::filesystem::file_size(scratch_.scratch_dir() + "/DtStTmp.1.bdt"), 0u);
}

TEST_F(DataSheetRows, RowsChangeOwnerOnlyBetweenAlikeWholeSheets) {
  // 100,000 rows of 12 bytes: whole with 1,000 MB, paged with 1,000,000
  // bytes.
  constexpr int kRows = 100000;
  const auto sheet_of = [](bool paged, const std::vector<int32_t>& types, int rows) {
    return make_sheet(paged ? 1000000 : 1000, types, rows);
  };
  const auto filled = [&](bool paged) {
    auto sheet = sheet_of(paged, {2, 3}, kRows);
    for (int r = 0; r < kRows; ++r) sheet->add_row(row_bytes(r).data());
    return sheet;
  };
  // The taker differs in rows, types or width, already has a row, or one
  // of the two is paged.
  const struct {
    const char* what;
    std::vector<int32_t> taker_types;
    int taker_rows;
    bool taker_has_a_row;
    bool taker_paged;
    bool giver_paged;
  } refused[] = {
      {"fewer rows", {2, 3}, kRows - 1, false, false, false},
      {"other types", {3, 2}, kRows, false, false, false},
      {"other width", {2, 2}, kRows, false, false, false},
      {"taker has a row", {2, 3}, kRows, true, false, false},
      {"taker paged", {2, 3}, kRows, false, true, false},
      {"giver paged", {2, 3}, kRows, false, false, true},
  };
  for (const auto& c : refused) {
    auto giver = filled(c.giver_paged);
    auto taker = sheet_of(c.taker_paged, c.taker_types, c.taker_rows);
    if (c.taker_has_a_row) taker->add_row(row_bytes(0).data());
    char* giver_block = giver->pRowBlock;
    char* taker_block = taker->pRowBlock;
    EXPECT_FALSE(taker->take_rows(giver.get())) << c.what;
    EXPECT_EQ(giver->pRowBlock, giver_block) << c.what;
    EXPECT_EQ(taker->pRowBlock, taker_block) << c.what;
  }

  auto giver = filled(false);
  auto taker = sheet_of(false, {2, 3}, kRows);
  char* block = giver->pRowBlock;
  ASSERT_TRUE(taker->take_rows(giver.get()));
  EXPECT_EQ(taker->pRowBlock, block);
  EXPECT_EQ(giver->pRowBlock, nullptr);
  EXPECT_EQ(taker->add_row(row_bytes(0).data()), 0);  // every row is there
  giver.reset();
  for (int r = 0; r < kRows; ++r) expect_row(*taker, r);
}

// A copy holds every cell of its source: numbers as they are, category
// cells as the same texts, whether the rows change owner (both sheets whole)
// or are copied one by one (either sheet paged), and although the copy
// numbers its texts in the order the rows bring them (the source's
// dictionary starts with a text no row carries).
TEST_F(DataSheetRows, CopyHoldsEveryCellOfItsSource) {
  constexpr int kRows = 120000;
  const std::vector<int32_t> types = {kCategoryColumn, kRealColumn, kCategoryColumn};
  const auto text = [](size_t r, size_t c) { return "t" + std::to_string((r * 7 + c) % 13); };
  const struct {
    const char* what;
    int source_memory;
    int copy_memory;
  } cases[] = {
      {"both whole", 1000, 1000},
      {"source paged", 1000000, 1000},
      {"copy paged", 1000, 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = vandrel::testing::empty_sheet(c.source_memory, types, kRows, true);
    ASSERT_EQ(source->intern_category("unused", 0), 0);
    ASSERT_TRUE(vandrel::testing::fill_sheet(
        *source, types, kRows, [](size_t r, size_t, char* cell) { vandrel::encode_double(cell, r * 0.5); }, text));
    auto copy = std::make_unique<DataSheet>(c.copy_memory);
    ASSERT_TRUE(copy->copy_from(source.get()));
    source.reset();
    ASSERT_EQ(copy->nRows, kRows);
    char buffer[1024];
    for (int r = 0; r < kRows; ++r) {
      double value = -1;
      copy->get_real(r, 1, &value);
      ASSERT_EQ(value, r * 0.5) << r;
      for (int col : {0, 2}) {
        int index = -1;
        copy->get_int(r, col, &index);
        ASSERT_EQ(copy->get_category_text(col, index, buffer), text(r, col)) << r;
      }
    }
  }
}

// A paged sheet of 250,000 rows of 12 bytes with a 1,000,000-byte budget:
// windows of 83,333 rows.
class DataSheetPaging : public ScratchTest {
 protected:
  static constexpr int kRows = 250000;
  void SetUp() override {
    sheet_ = make_sheet(1000000, {2, 3}, kRows);
    ASSERT_EQ(sheet_->bWholeTable, 0);
    ASSERT_EQ(sheet_->nBlockRows, 83333);
  }
  std::string data_file() const { return scratch_.scratch_dir() + "/DtStTmp.1.bdt"; }
  void expect_row(int r) { ::expect_row(*sheet_, r); }
  std::unique_ptr<DataSheet> sheet_;
};

TEST_F(DataSheetPaging, FullWindowIsWrittenBackWhenTheNextRowComes) {
  const int window = sheet_->nBlockRows;
  for (int r = 0; r < window; ++r) ASSERT_EQ(sheet_->add_row(row_bytes(r).data()), 12);
  EXPECT_EQ(std::filesystem::file_size(data_file()), 0u);

  ASSERT_EQ(sheet_->add_row(row_bytes(window).data()), 12);
  EXPECT_EQ(sheet_->nBlockFirstRow, window);
  EXPECT_EQ(sheet_->nBlockRowsUsed, 1);
  std::string bytes = read_file_bytes(data_file());
  ASSERT_EQ(bytes.size(), static_cast<size_t>(window) * 12);
  for (int r : {0, 1, window / 2, window - 1}) {
    EXPECT_EQ(bytes.substr(static_cast<size_t>(r) * 12, 12), row_bytes(r)) << r;
  }
}

TEST_F(DataSheetPaging, RowsReadBackAcrossWindows) {
  for (int r = 0; r < kRows; ++r) ASSERT_EQ(sheet_->add_row(row_bytes(r).data()), 12);
  // The last window is still in memory; the ones before it are on file.
  EXPECT_EQ(sheet_->nBlockFirstRow, 3 * 83333);
  EXPECT_EQ(sheet_->nBlockRowsUsed, kRows - 3 * 83333);
  EXPECT_EQ(sheet_->bBlockDirty, 1);

  // Reads outside the window come from the file and leave the window alone.
  for (int r : {0, 1, 83332, 83333, 166665, 166666 + 83332}) {
    expect_row(r);
    EXPECT_EQ(sheet_->nBlockFirstRow, 3 * 83333);
    EXPECT_EQ(sheet_->nBlockRowsUsed, kRows - 3 * 83333);
    EXPECT_EQ(sheet_->bBlockDirty, 1);
  }
  expect_row(kRows - 1);

  // Moving the window writes back the short last window: exactly the
  // declared rows, no more.
  ASSERT_TRUE(sheet_->load_block(83333, false));
  EXPECT_EQ(std::filesystem::file_size(data_file()), static_cast<uintmax_t>(kRows) * 12);
  EXPECT_EQ(sheet_->nBlockFirstRow, 83333);
  EXPECT_EQ(sheet_->nBlockRowsUsed, 83333);
  EXPECT_EQ(sheet_->bBlockDirty, 0);
  for (int r = 0; r < kRows; r += 997) expect_row(r);
  expect_row(kRows - 1);
}

TEST_F(DataSheetPaging, RowsPastTheDeclaredCountAreRefused) {
  for (int r = 0; r < kRows; ++r) ASSERT_EQ(sheet_->add_row(row_bytes(r).data()), 12);
  const int first = sheet_->nBlockFirstRow;
  const int used = sheet_->nBlockRowsUsed;
  EXPECT_EQ(sheet_->add_row(row_bytes(kRows).data()), 0);
  EXPECT_EQ(sheet_->nBlockFirstRow, first);
  EXPECT_EQ(sheet_->nBlockRowsUsed, used);
  expect_row(kRows - 1);
}

TEST_F(DataSheetPaging, CellsOutsideTheTableReadAsZero) {
  for (int r = 0; r < 10; ++r) ASSERT_EQ(sheet_->add_row(row_bytes(r).data()), 12);
  const struct {
    int row;
    int column;
  } outside[] = {{-1, 0}, {kRows, 0}, {0, -1}, {0, 2}, {INT_MAX, 0}};
  for (const auto& o : outside) {
    int i = 123;
    double d = 4.5;
    sheet_->get_int(o.row, o.column, &i);
    sheet_->get_real(o.row, o.column, &d);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0.0);
  }
  // An 8-byte read of the last 4-byte cell would run past the row.
  auto narrow = make_sheet(1000, {3, 2}, 1);
  ASSERT_EQ(narrow->add_row(row_bytes(0).data()), 12);
  double d = 1.0;
  narrow->get_real(0, 1, &d);
  EXPECT_EQ(d, 0.0);
}

TEST_F(DataSheetRows, OneRowWindowWithoutBudget) {
  auto sheet = make_sheet(0, {2, 3}, 4);
  ASSERT_EQ(sheet->nBlockRows, 1);
  for (int r = 0; r < 4; ++r) ASSERT_EQ(sheet->add_row(row_bytes(r).data()), 12);
  EXPECT_EQ(sheet->nBlockFirstRow, 3);
  for (int r = 0; r < 4; ++r) {
    int i = 0;
    sheet->get_int(r, 0, &i);
    EXPECT_EQ(i, r * 7 + 1);
  }
}

// Data file positions are 64-bit: a window far past 2 GiB is written and
// read back at its own place (the file is sparse).
TEST_F(DataSheetRows, PositionsBeyondTwoGigabytes) {
  auto sheet = make_sheet(1000000, {2, 2, 2, 2, 2}, 200000000);  // 20-byte rows, 4 GB
  ASSERT_EQ(sheet->bWholeTable, 0);
  const int first = 150000000;  // byte offset 3,000,000,000
  ASSERT_TRUE(sheet->load_block(first, true));
  for (int r = 0; r < sheet->nBlockRows; ++r) {
    vandrel::encode_int32(sheet->pRowBlock + static_cast<int64_t>(r) * 20 + 8, first + r);
  }
  sheet->bBlockDirty = 1;
  ASSERT_TRUE(sheet->load_block(0, true));
  EXPECT_EQ(std::filesystem::file_size(scratch_.scratch_dir() + "/DtStTmp.1.bdt"),
            (static_cast<uintmax_t>(first) + sheet->nBlockRows) * 20);
  for (int r : {first, first + 1, first + sheet->nBlockRows - 1}) {
    int value = 0;
    sheet->get_int(r, 2, &value);
    EXPECT_EQ(value, r);
  }
}

TEST_F(DataSheetRows, LayoutsThatCannotBeHeldAreRefused) {
  DataSheet sheet(1000);
  const int32_t types[] = {2};
  const char* names[] = {"a"};
  EXPECT_FALSE(sheet.create_columns(1, names, types, -1));
  EXPECT_FALSE(sheet.create_columns(-1, names, types, 1));
  EXPECT_EQ(sheet.pVmem, nullptr);
  EXPECT_TRUE(scratch_.scratch_files().empty());
}

TEST_F(DataSheetRows, ShrinkingRetryUnderAllocationFailures) {
  vandrel::testing::ScopedAllocHook guard;
  std::vector<size_t> refused;
  vandrel::set_alloc_failure_hook([&](size_t n) {
    if (n <= 1000000) return false;
    refused.push_back(n);
    return true;
  });
  // 20,000,000 rows of 100 bytes against a budget of 1,000,000,000 bytes.
  auto sheet = make_sheet(1000, std::vector<int32_t>(25, 2), 20000000);
  vandrel::set_alloc_failure_hook({});

  ASSERT_GE(refused.size(), 8u);
  const size_t first_requests[] = {1000000000, 800000000, 600000000, 400000000,
                                   200000000,  199999900, 199999800, 199999700};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(refused[i], first_requests[i]) << i;
  // Then one row at a time down to the first block that is granted.
  EXPECT_EQ(refused.back(), 1000100u);
  EXPECT_EQ(refused.size(), 5u + (1999999u - 10000u));
  EXPECT_EQ(sheet->bWholeTable, 0);
  EXPECT_EQ(sheet->nBlockRows, 10000);
  EXPECT_EQ(sheet->nMemBudget, 1000000);
}

TEST_F(DataSheetRows, FailedWholeTableStartsThePagedWindowAtAllRows) {
  vandrel::testing::ScopedAllocHook guard;
  std::vector<size_t> requests;
  vandrel::set_alloc_failure_hook([&](size_t n) {
    if (n < 1000) return false;
    requests.push_back(n);
    return requests.size() <= 2;
  });
  auto sheet = make_sheet(1000, {2, 3}, 1000);  // 12,000 bytes fit the budget
  vandrel::set_alloc_failure_hook({});
  // Whole table refused, the same size as a paged window refused, then one
  // step of 200 rows less.
  EXPECT_EQ(requests, (std::vector<size_t>{12000, 12000, 9600}));
  EXPECT_EQ(sheet->bWholeTable, 0);
  EXPECT_EQ(sheet->nBlockRows, 800);
}

TEST_F(DataSheetRows, NoRowFitsEndsTheProcess) {
  auto end = run_in_child([] {
    vandrel::set_alloc_failure_hook([](size_t n) { return n >= 36 && n % 36 == 0; });
    make_sheet(1000, {3, 3, 3, 2, 2, 2}, 10);  // 36-byte rows
  });
  char expected[256];
  std::snprintf(expected, sizeof expected, msg::kMsgRowBlockAlloc, 36);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.output, std::string("Kovrant: ") + expected + "\n");
}

// The live-sheet counters, with a settings file that names a log file.
class DataSheetCounters : public ScratchTest {
 protected:
  void SetUp() override {
    reset_log_state();
    log_path_ = scratch_.path("debug.log");
    std::ofstream ini(scratch_.path("kovrant.ini"));
    ini << "[script]\ndebug_msg_path=" << log_path_ << "\n";
  }
  void TearDown() override { reset_log_state(); }
  static void reset_log_state() {
    vandrel::free_buffer(pDebugMsgPath);
    pDebugMsgPath = nullptr;
    bDebugMsgPathRead = false;
    nDataSheetCnt = 0;
    nDataSheetCntMax = 0;
  }
  // The log's lines without their time stamps, each checked for its form.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    std::ifstream in(log_path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_GE(line.size(), 26u);
      EXPECT_EQ(line[0], '<');
      EXPECT_EQ(line[25], '>');
      texts.push_back(line.substr(26));
    }
    return texts;
  }
  std::string log_path_;
};

TEST_F(DataSheetCounters, NewHighestCountIsLogged) {
  auto a = std::make_unique<DataSheet>(1000);
  ASSERT_NE(pDebugMsgPath, nullptr);
  auto b = std::make_unique<DataSheet>(1000);
  EXPECT_EQ(nDataSheetCnt, 2);
  a.reset();
  b.reset();
  EXPECT_EQ(nDataSheetCnt, 0);
  EXPECT_EQ(nDataSheetCntMax, 2);
  auto c = std::make_unique<DataSheet>(1000);
  EXPECT_EQ(nDataSheetCnt, 1);
  EXPECT_EQ(nDataSheetCntMax, 2);

  EXPECT_EQ(log_texts(), (std::vector<std::string>{"DataSheet::DataSheet::newDataSheetCntMax=1",
                                                   "DataSheet::DataSheet::newDataSheetCntMax=2"}));
  EXPECT_EQ(read_file_bytes(log_path_).back(), '\n');
}

TEST_F(DataSheetCounters, SettingsAreReadOnlyOnce) {
  std::filesystem::remove(scratch_.path("kovrant.ini"));
  { DataSheet first(1000); }
  EXPECT_TRUE(bDebugMsgPathRead);
  EXPECT_EQ(pDebugMsgPath, nullptr);
  // A settings file that appears later changes nothing.
  std::ofstream(scratch_.path("kovrant.ini")) << "[script]\ndebug_msg_path=" << log_path_ << "\n";
  DataSheet second(1000);
  DataSheet third(1000);
  EXPECT_EQ(nDataSheetCntMax, 2);
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

}  // namespace
