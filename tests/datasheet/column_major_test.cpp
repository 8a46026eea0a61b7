// Column-major conversion: the cells stored column by column come back as
// row-major records, through .trs column-group files that are named from
// the scratch counter in split-then-join order and removed once used.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "datasheet/DataSheet.h"
#include "scratch/VMEM.h"
#include "tests/datasheet/table_file_test_util.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_root.h"

namespace {

using namespace table_file_test;
using vandrel::testing::ScratchTest;
using vandrel::testing::write_file_bytes;

class ColumnMajor : public ScratchTest {
 protected:
  // Cell bytes that tell rows and columns apart: column c, row r.
  static std::string cell(int32_t type, int c, int r) {
    return type == kRealColumn ? le64(c * 1000000.0 + r + 0.5) : le32(c * 1000000 + r);
  }

  // The same five-column table row-major at row_major_path and
  // column-major at column_major_path.
  void write_five_column_table() {
    FileSpec spec;
    spec.types = {kCategoryColumn, kIntegerColumn, kRealColumn, kRealColumn, kCategoryColumn};
    spec.names = {"a", "b", "c", "d", "e"};
    for (int r = 0; r < 4; ++r) {
      spec.rows.push_back({le32(r % 2), le32(r * 7), le64(r / 4.0), le64(-r), le32(0)});
    }
    spec.section = "2\n0,x\n1,y\n1\n0,only\n";
    row_major_path = scratch_.path("r.kvt");
    write_file_bytes(row_major_path, file_bytes(spec));
    spec.row_major = false;
    column_major_path = scratch_.path("c.kvt");
    write_file_bytes(column_major_path, file_bytes(spec));
  }
  std::string row_major_path;
  std::string column_major_path;

  // Converts the column-major block of the given table and returns the
  // rows read from the result, checking the .trs files on the way.
  std::string convert(const std::vector<int32_t>& types, int rows, unsigned* result_number) {
    std::string block;
    for (size_t c = 0; c < types.size(); ++c)
      for (int r = 0; r < rows; ++r) block += cell(types[c], static_cast<int>(c), r);
    const std::string source_path = scratch_.path("block.bin");
    write_file_bytes(source_path, block);

    DataSheet sheet(1000);
    std::unique_ptr<VMEM> source(new VMEM(source_path.c_str()));
    EXPECT_TRUE(source->open("r+b"));
    const unsigned first = nTempFileStack;
    VMEM* result = sheet.convert_column_major(source.get(), static_cast<int>(types.size()), rows, types.data());
    if (result == nullptr) return "no result: " + sheet.sLoadError;
    // n split files and n - 1 joins, named in that order; only the last
    // one is left, and it is the result.
    EXPECT_EQ(nTempFileStack, first + 2 * types.size() - 1);
    *result_number = nTempFileStack - 1;
    const std::string result_name = "DtStTmp." + std::to_string(*result_number) + ".trs";
    EXPECT_EQ(std::string(result->pDataPath), scratch_.scratch_dir() + "/" + result_name);
    EXPECT_EQ(scratch_.scratch_files(), std::vector<std::string>{result_name});
    EXPECT_EQ(result->tell(), 4);

    int64_t width = 0;
    for (int32_t t : types) width += cell_width(t);
    std::string out(static_cast<size_t>(width * rows), '\0');
    if (!out.empty()) {
      EXPECT_TRUE(result->read(out.data(), static_cast<int32_t>(out.size())));
    }
    // The reader removes the result once it has read it, as a load does.
    const std::string result_path = result->pDataPath;
    result->close();
    delete result;
    std::filesystem::remove(result_path);
    return out;
  }

  static std::string expected_rows(const std::vector<int32_t>& types, int rows) {
    std::string out;
    for (int r = 0; r < rows; ++r)
      for (size_t c = 0; c < types.size(); ++c) out += cell(types[c], static_cast<int>(c), r);
    return out;
  }
};

TEST_F(ColumnMajor, GivesRowMajorRecordsInColumnOrder) {
  const std::vector<std::vector<int32_t>> tables = {
      {kIntegerColumn},
      {kRealColumn},
      {kCategoryColumn, kRealColumn},
      {kRealColumn, kCategoryColumn},
      {kCategoryColumn, kRealColumn, kIntegerColumn},
      {kCategoryColumn, kIntegerColumn, kRealColumn, kRealColumn, kCategoryColumn},
  };
  for (const auto& types : tables) {
    for (int rows : {0, 1, 3}) {
      unsigned number = 0;
      EXPECT_EQ(convert(types, rows, &number), expected_rows(types, rows)) << types.size() << " " << rows;
    }
  }
}

TEST_F(ColumnMajor, ColumnsLongerThanOnePiece) {
  // Each column is larger than the split's piece and the join's batch.
  const std::vector<int32_t> types = {kCategoryColumn, kRealColumn, kIntegerColumn};
  const int rows = 300000;
  unsigned number = 0;
  EXPECT_TRUE(convert(types, rows, &number) == expected_rows(types, rows));
}

TEST_F(ColumnMajor, LoadLeavesNoGroupFiles) {
  // Five columns through load_file: the rows match, nothing is left.
  write_five_column_table();

  DataSheet from_rows(1000);
  ASSERT_TRUE(from_rows.load_file(row_major_path.c_str()));
  {
    DataSheet from_columns(1000);
    ASSERT_TRUE(from_columns.load_file(column_major_path.c_str())) << from_columns.sLoadError;
    EXPECT_EQ(describe(from_columns), describe(from_rows));
  }
  EXPECT_EQ(vandrel::testing::read_file_bytes(column_major_path), vandrel::testing::read_file_bytes(row_major_path));
  // Only the row-major sheet's pair is still there.
  EXPECT_EQ(scratch_.scratch_files().size(), 2u);
}

TEST_F(ColumnMajor, WithoutMemoryForTheRunBufferTheLoadGoesThroughGroupFiles) {
  write_five_column_table();

  DataSheet from_rows(1000);
  ASSERT_TRUE(from_rows.load_file(row_major_path.c_str()));
  vandrel::testing::FaultEnv env;
  int group_files = 0;
  env.open_file = [&](const char* path, const vandrel::FileOpenOptions&, int*) {
    if (std::string(path).find(".trs") != std::string::npos) ++group_files;
    return 0;
  };
  vandrel::testing::ScopedDefaultEnv use(&env);
  // Only the buffer of a run of rows (a multiple of 8 bytes between the
  // small buffers and the 1 MB ones) is refused.
  int refused = 0;
  vandrel::testing::ScopedAllocHook hook([&](size_t n) {
    const bool refuse = n % 8 == 0 && n > 100000 && n < 1000000;
    refused += refuse ? 1 : 0;
    return refuse;
  });
  DataSheet from_columns(1000);
  ASSERT_TRUE(from_columns.load_file(column_major_path.c_str())) << from_columns.sLoadError;
  EXPECT_EQ(refused, 1);
  EXPECT_GT(group_files, 0);
  EXPECT_EQ(describe(from_columns), describe(from_rows));
}

}  // namespace
