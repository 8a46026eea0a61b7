// Category dictionaries of DataSheet: interning order, the hash table shared
// by all category columns and its growth, the text pool and its growth,
// texts spilled to the hash file, and the refusals of set_category and
// get_category_text.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "tests/support/fault_env.h"
#include "tests/support/sheets.h"
#include "tests/support/run_in_child.h"
#include "tests/support/scratch_root.h"

namespace {

using vandrel::testing::read_file_bytes;
using vandrel::testing::run_in_child;
using vandrel::testing::ScratchTest;

std::unique_ptr<DataSheet> make_sheet(int memory, const std::vector<int32_t>& types, int rows,
                                      bool dictionaries = true) {
  return vandrel::testing::empty_sheet(memory, types, rows, dictionaries);
}

std::string text_of(DataSheet& sheet, int column, int index) {
  char buffer[1024];
  return sheet.get_category_text(column, index, buffer);
}

// A distinct text of exactly `length` bytes.
std::string sized_text(int i, size_t length) {
  std::string t = std::to_string(i) + ":";
  t.resize(length, 'x');
  return t;
}

TEST(DataSheetHashing, ProbeSteps) {
  const struct {
    const char* text;
    int step;
  } cases[] = {
      {"AB", 125},          {"ABCD", 125},   {"\x82\xA0\x82\xA2", 34}, {"", 256},
      {"A", 256 - 65},      {"\x80\x80", 256}, {"\x7F\x7F", 2},         {"\xFF", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(DataSheet::probe_step(c.text), c.step) << c.text;
}

TEST(DataSheetHashing, NextPrime) {
  const struct {
    int n;
    int prime;
  } cases[] = {{10000, 10007}, {20000, 20011}, {30000, 30011}, {10007, 10009},
               {20014, 20021}, {40042, 40063}, {80126, 80141}, {8, 11}};
  for (const auto& c : cases) EXPECT_EQ(DataSheet::next_prime(c.n), c.prime) << c.n;
}

TEST(DataSheetHashing, CompareText) {
  EXPECT_EQ(DataSheet::compare_text("abc", "abc"), 0);
  EXPECT_EQ(DataSheet::compare_text("", ""), 0);
  EXPECT_NE(DataSheet::compare_text("abc", "abcd"), 0);
  EXPECT_NE(DataSheet::compare_text("abd", "abc"), 0);
  // Bytes compare as unsigned values.
  EXPECT_EQ(DataSheet::compare_text("\x82", "\x41"), 1);
  EXPECT_EQ(DataSheet::compare_text("\x41", "\x82"), -1);
}

class DataSheetCategories : public ScratchTest {};

TEST_F(DataSheetCategories, NoCategoryColumnMeansNoDictionaries) {
  auto sheet = make_sheet(1000, {2, 3}, 3);
  EXPECT_EQ(sheet->pHashSlots, nullptr);
  EXPECT_EQ(sheet->pTextPool, nullptr);
  EXPECT_EQ(sheet->pCategoryCounts, nullptr);
}

TEST_F(DataSheetCategories, IndexesInOrderOfFirstAppearancePerColumn) {
  auto sheet = make_sheet(1000, {1, 2, 1}, 8);
  EXPECT_EQ(sheet->nHashSize, 20011);
  EXPECT_EQ(sheet->pTextPositionCaps[0], 10000);
  EXPECT_EQ(sheet->pTextPositionCaps[1], 0);
  EXPECT_EQ(sheet->ppTextPositions[1], nullptr);

  const struct {
    int column;
    const char* text;
    int index;
  } steps[] = {
      {0, "ABx", 0},  {0, "ABy", 1},  {0, "ABx", 0},  {2, "B", 0},
      {2, "ABx", 1},  {0, "", 2},     {0, "\x82\xA0\x82\xA2", 3}, {2, "B", 0},
  };
  std::string row(12, '\0');
  for (int r = 0; r < 8; ++r) {
    ASSERT_EQ(sheet->add_row(row.data()), 12);
    EXPECT_EQ(sheet->set_category(r, steps[r].column, steps[r].text), steps[r].index) << r;
  }
  EXPECT_EQ(sheet->pCategoryCounts[0], 4);
  EXPECT_EQ(sheet->pCategoryCounts[1], 0);
  EXPECT_EQ(sheet->pCategoryCounts[2], 2);
  EXPECT_EQ(sheet->nHashEntries, 6);
  // Each text once, with its terminator: "ABx", "ABy", "B", "ABx", "", 4 bytes.
  EXPECT_EQ(sheet->nPoolUsed, 4 + 4 + 2 + 4 + 1 + 5);

  for (int r = 0; r < 8; ++r) {
    int cell = -1;
    sheet->get_int(r, steps[r].column, &cell);
    EXPECT_EQ(cell, steps[r].index) << r;
    EXPECT_EQ(text_of(*sheet, steps[r].column, cell), steps[r].text) << r;
  }
}

TEST_F(DataSheetCategories, PreparingTwiceChangesNothing) {
  auto sheet = make_sheet(1000, {1}, 1);
  ASSERT_EQ(sheet->intern_category("kept", 0), 0);
  int32_t* slots = sheet->pHashSlots;
  char* pool = sheet->pTextPool;
  sheet->init_categories();
  EXPECT_EQ(sheet->pHashSlots, slots);
  EXPECT_EQ(sheet->pTextPool, pool);
  EXPECT_EQ(sheet->pCategoryCounts[0], 1);
  EXPECT_EQ(text_of(*sheet, 0, 0), "kept");
}

TEST_F(DataSheetCategories, TableGrowsAtItsLoadLimitAndKeepsEveryIndex) {
  auto sheet = make_sheet(1000, {1}, 1);
  ASSERT_EQ(sheet->nHashSize, 10007);
  const struct {
    int entries;
    int size;
  } points[] = {{8005, 10007}, {8006, 20021}, {16016, 20021}, {16017, 40063}};
  int added = 0;
  for (const auto& p : points) {
    for (; added < p.entries; ++added) {
      ASSERT_EQ(sheet->intern_category(("t" + std::to_string(added)).c_str(), 0), added);
    }
    EXPECT_EQ(sheet->nHashSize, p.size) << p.entries;
    EXPECT_EQ(sheet->nHashEntries, p.entries);
    // Position arrays doubled past 10,000 entries.
    EXPECT_GE(sheet->pTextPositionCaps[0], p.entries);
    for (int k = 0; k < added; ++k) {
      const std::string t = "t" + std::to_string(k);
      ASSERT_EQ(sheet->intern_category(t.c_str(), 0), k) << p.entries;
      ASSERT_EQ(text_of(*sheet, 0, k), t);
    }
    EXPECT_EQ(sheet->pCategoryCounts[0], p.entries);
  }
}

TEST_F(DataSheetCategories, TwoColumnsShareOneTable) {
  auto sheet = make_sheet(1000, {1, 1}, 1);
  ASSERT_EQ(sheet->nHashSize, 20011);
  // 16,008 entries stay within 0.8 of 20,011 slots; the 16,009th does not.
  for (int i = 0; i < 8004; ++i) {
    const std::string t = "s" + std::to_string(i);
    ASSERT_EQ(sheet->intern_category(t.c_str(), 0), i);
    ASSERT_EQ(sheet->intern_category(t.c_str(), 1), i);
  }
  EXPECT_EQ(sheet->nHashEntries, 16008);
  EXPECT_EQ(sheet->nHashSize, 20011);
  ASSERT_EQ(sheet->intern_category("last", 1), 8004);
  EXPECT_EQ(sheet->nHashSize, 40031);
  for (int i = 0; i < 8004; i += 7) {
    const std::string t = "s" + std::to_string(i);
    EXPECT_EQ(sheet->intern_category(t.c_str(), 0), i);
    EXPECT_EQ(sheet->intern_category(t.c_str(), 1), i);
  }
  EXPECT_EQ(sheet->intern_category("last", 0), 8004);  // a new text for column 0
  EXPECT_EQ(sheet->nHashEntries, 16010);
}

// A one-column sheet whose pool holds 1,999 texts of 1,000 bytes, so that
// 1,000 more bytes end exactly at the 2,000,000-byte capacity.
class DataSheetPool : public ScratchTest {
 protected:
  void fill() {
    sheet_.reset();
    sheet_ = make_sheet(1000, {1}, 1);
    for (int i = 0; i < 1999; ++i) {
      ASSERT_EQ(sheet_->intern_category(sized_text(i, 999).c_str(), 0), i);
    }
    ASSERT_EQ(sheet_->nPoolUsed, 1999000);
    ASSERT_EQ(sheet_->nPoolCapacity, 2000000);
  }
  std::string hash_file() const { return scratch_.scratch_dir() + "/DtStTmp.2.hash"; }
  std::unique_ptr<DataSheet> sheet_;
};

TEST_F(DataSheetPool, TextEndingAtTheCapacityMakesThePoolGrow) {
  const struct {
    size_t length;
    int capacity;
  } cases[] = {{998, 2000000}, {999, 4000000}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(fill());
    ASSERT_EQ(sheet_->intern_category(sized_text(5000, c.length).c_str(), 0), 1999);
    EXPECT_EQ(sheet_->nPoolCapacity, c.capacity) << c.length;
    EXPECT_EQ(sheet_->ppTextPositions[0][1999], 1999000);
    EXPECT_EQ(text_of(*sheet_, 0, 1999), sized_text(5000, c.length));
    EXPECT_EQ(text_of(*sheet_, 0, 0), sized_text(0, 999));
  }
}

TEST_F(DataSheetPool, GrowthAsksForTheNextStep) {
  ASSERT_NO_FATAL_FAILURE(fill());
  vandrel::testing::ScopedAllocHook guard;
  size_t asked = 0;
  // Every growth is refused here; the size asked for is what counts.
  vandrel::set_alloc_failure_hook([&](size_t n) {
    asked = n;
    return true;
  });
  const struct {
    int from;
    size_t to;
  } cases[] = {
      {2000000, 4000000},     {64000000, 128000000},  {100000000, 200000000},
      {100000001, 150000001}, {128000000, 178000000}, {2100000000, 0},  // past 32 bits: not asked
  };
  for (const auto& c : cases) {
    sheet_->nPoolCapacity = c.from;
    asked = 0;
    EXPECT_FALSE(sheet_->grow_text_pool());
    EXPECT_EQ(asked, c.to) << c.from;
    EXPECT_EQ(sheet_->nPoolCapacity, c.from);
  }
  sheet_->nPoolCapacity = 2000000;
}

TEST_F(DataSheetPool, SpilledTextsStayReachable) {
  ASSERT_NO_FATAL_FAILURE(fill());
  vandrel::testing::ScopedAllocHook guard;
  int growth_requests = 0;
  vandrel::set_alloc_failure_hook([&](size_t n) {
    if (n != 4000000) return false;
    ++growth_requests;
    return true;
  });
  const std::string first = sized_text(7000, 999);
  ASSERT_EQ(sheet_->intern_category(first.c_str(), 0), 1999);
  EXPECT_EQ(growth_requests, 1);
  EXPECT_EQ(sheet_->nPoolCapacity, 2000000);
  EXPECT_EQ(sheet_->ppTextPositions[0][1999], 2000000);  // hash file offset 0
  EXPECT_EQ(sheet_->nPoolUsed, 2001000);
  EXPECT_EQ(read_file_bytes(hash_file()), first + '\0');

  // Later texts spill right after it, without asking for a larger pool,
  // even once memory would be available again.
  ASSERT_EQ(sheet_->intern_category("second", 0), 2000);
  vandrel::set_alloc_failure_hook({});
  ASSERT_EQ(sheet_->intern_category("", 0), 2001);
  EXPECT_EQ(growth_requests, 1);
  EXPECT_EQ(sheet_->nPoolCapacity, 2000000);
  EXPECT_EQ(sheet_->ppTextPositions[0][2000], 2001000);
  EXPECT_EQ(sheet_->ppTextPositions[0][2001], 2001007);
  EXPECT_EQ(read_file_bytes(hash_file()), first + '\0' + "second" + '\0' + '\0');

  // Fetched back through the caller's buffer, and found again by lookups.
  char buffer[1024];
  EXPECT_EQ(sheet_->get_category_text(0, 1999, buffer), buffer);
  EXPECT_EQ(std::string(buffer), first);
  EXPECT_EQ(text_of(*sheet_, 0, 2000), "second");
  EXPECT_EQ(text_of(*sheet_, 0, 2001), "");
  EXPECT_EQ(sheet_->intern_category(first.c_str(), 0), 1999);
  EXPECT_EQ(sheet_->intern_category("second", 0), 2000);
  EXPECT_EQ(sheet_->intern_category("", 0), 2001);
  EXPECT_EQ(sheet_->intern_category(sized_text(3, 999).c_str(), 0), 3);
  EXPECT_EQ(sheet_->pCategoryCounts[0], 2002);
}

TEST_F(DataSheetPool, SpilledTextsSurviveARehash) {
  ASSERT_NO_FATAL_FAILURE(fill());
  vandrel::testing::ScopedAllocHook guard;
  vandrel::set_alloc_failure_hook([](size_t n) { return n == 4000000; });
  // 1,999 texts in the pool, the rest of 8,006 spilled: the table grows.
  for (int i = 1999; i < 8006; ++i) {
    ASSERT_EQ(sheet_->intern_category(("spill" + std::to_string(i)).c_str(), 0), i);
  }
  vandrel::set_alloc_failure_hook({});
  EXPECT_EQ(sheet_->nHashSize, 20021);
  for (int i = 1999; i < 8006; i += 13) {
    EXPECT_EQ(sheet_->intern_category(("spill" + std::to_string(i)).c_str(), 0), i);
  }
  EXPECT_EQ(sheet_->intern_category(sized_text(1000, 999).c_str(), 0), 1000);
  EXPECT_EQ(sheet_->pCategoryCounts[0], 8006);
}

TEST_F(DataSheetCategories, PoolThatCannotBeAllocatedEndsTheProcess) {
  auto end = run_in_child([] {
    vandrel::set_alloc_failure_hook([](size_t n) { return n == 2000000; });
    make_sheet(1000, {2, 1}, 3);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.output, std::string("Kovrant: ") + msg::kMsgHashMemoryAlloc + "\n");
}

// A paged sheet of (integer, category) rows with a one-row window.
TEST_F(DataSheetCategories, CategoryCellsOfAPagedSheet) {
  auto sheet = make_sheet(0, {2, 1}, 6);
  ASSERT_EQ(sheet->nBlockRows, 1);
  const char* texts[] = {"red", "green", "blue"};
  for (int r = 0; r < 6; ++r) {
    char row[8] = {};
    vandrel::encode_int32(row, r * 10);
    ASSERT_EQ(sheet->add_row(row), 8);
    ASSERT_EQ(sheet->set_category(r, 1, texts[r % 3]), r % 3);
  }
  for (int r = 0; r < 6; ++r) {
    int value = -1, index = -1;
    sheet->get_int(r, 0, &value);
    sheet->get_int(r, 1, &index);
    EXPECT_EQ(value, r * 10);
    EXPECT_EQ(index, r % 3);
    EXPECT_EQ(text_of(*sheet, 1, index), texts[r % 3]);
  }
}

TEST_F(DataSheetCategories, SetCategoryRefusesWhatTheWindowCannotTake) {
  auto sheet = make_sheet(0, {2, 1}, 6);
  char row[8] = {};
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(sheet->add_row(row), 8);
    ASSERT_EQ(sheet->set_category(r, 1, "a"), 0);
  }
  ASSERT_EQ(sheet->nBlockFirstRow, 2);
  const std::string block_before(sheet->pRowBlock, 8);

  const struct {
    int row;
    int column;
    const char* text;
  } refused[] = {
      {1, 1, "b"},   // before the window
      {4, 1, "b"},   // two blocks ahead
      {6, 1, "b"},   // past the table
      {-1, 1, "b"},  // negative row
      {2, 0, "b"},   // an integer column
      {2, 2, "b"},   // no such column
      {2, -1, "b"},  // no such column
      {2, 1, nullptr},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(sheet->set_category(r.row, r.column, r.text), -1) << r.row << "," << r.column;
  }
  EXPECT_EQ(sheet->pCategoryCounts[1], 1);
  EXPECT_EQ(sheet->nHashEntries, 1);
  EXPECT_EQ(sheet->nBlockFirstRow, 2);
  EXPECT_EQ(std::string(sheet->pRowBlock, 8), block_before);

  // The block right after the window: the window moves one block forward.
  EXPECT_EQ(sheet->set_category(3, 1, "b"), 1);
  EXPECT_EQ(sheet->nBlockFirstRow, 3);
  int index = -1;
  sheet->get_int(2, 1, &index);
  EXPECT_EQ(index, 0);

  // A sheet without dictionaries takes no category at all.
  auto bare = make_sheet(1000, {1}, 2, /*dictionaries=*/false);
  ASSERT_EQ(bare->add_row(row), 4);
  EXPECT_EQ(bare->set_category(0, 0, "a"), -1);
  EXPECT_EQ(bare->intern_category("a", 0), -1);
}

TEST_F(DataSheetCategories, TextOutsideTheDictionaryIsEmpty) {
  auto sheet = make_sheet(1000, {1, 2}, 1);
  ASSERT_EQ(sheet->intern_category("only", 0), 0);
  const struct {
    int column;
    int index;
  } outside[] = {{0, 1}, {0, -1}, {0, 10000}, {0, 2147483647}, {1, 0}, {2, 0}, {-1, 0}};
  for (const auto& o : outside) {
    EXPECT_EQ(text_of(*sheet, o.column, o.index), "") << o.column << "," << o.index;
  }
  auto bare = make_sheet(1000, {1}, 1, /*dictionaries=*/false);
  EXPECT_EQ(text_of(*bare, 0, 0), "");
}

}  // namespace
