// The row block under a small budget: 4,000,000 rows of 16 bytes (integer,
// real, integer; 64 MB) paged through a 1,000,000-byte window. Appending,
// reading cell by cell (outside the window each cell is one positioned
// read of the data file), reading window by window, and a plain
// sequential read of the same bytes of the data file as the floor. Also the
// dictionary's hash and interning.
//
//   datasheet_paging_bench --benchmark_filter=Paged
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "datasheet/MurmurHash3.h"
#include "scratch/VMEM.h"
#include "tests/support/scratch_root.h"

namespace {

constexpr int kRows = 4000000;
constexpr int kRowWidth = 16;
constexpr int kBudgetBytes = 1000000;

// Made on first use, released after the run so no scratch folder is left.
vandrel::testing::ScratchRoot* g_root = nullptr;
DataSheet* g_filled = nullptr;

vandrel::testing::ScratchRoot& scratch_root() {
  if (g_root == nullptr) g_root = new vandrel::testing::ScratchRoot();
  return *g_root;
}

std::unique_ptr<DataSheet> new_paged_sheet() {
  scratch_root();
  const char* names[] = {"key", "value", "count"};
  const int32_t types[] = {kIntegerColumn, kRealColumn, kIntegerColumn};
  auto sheet = std::make_unique<DataSheet>(kBudgetBytes);
  if (!sheet->create_columns(3, names, types, kRows)) return nullptr;
  return sheet;
}

void fill(DataSheet& sheet) {
  char row[kRowWidth];
  for (int r = 0; r < kRows; ++r) {
    vandrel::encode_int32(row, r);
    vandrel::encode_double(row + 4, r * 0.25);
    vandrel::encode_int32(row + 12, r & 1023);
    sheet.add_row(row);
  }
}

// One filled sheet for the read benchmarks, its last window written back.
DataSheet& filled_sheet() {
  if (g_filled == nullptr) {
    g_filled = new_paged_sheet().release();
    fill(*g_filled);
    g_filled->flush_block(g_filled->nBlockFirstRow);
  }
  return *g_filled;
}

void BM_PagedAddRow(benchmark::State& state) {
  for (auto _ : state) {
    auto sheet = new_paged_sheet();
    fill(*sheet);
    benchmark::DoNotOptimize(sheet->nBlockFirstRow);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * kRowWidth);
}
BENCHMARK(BM_PagedAddRow)->Unit(benchmark::kMillisecond);

// get_int and get_real of every row in order: the window stays where it
// is, so rows outside it are read from the data file cell by cell.
void BM_PagedGetCells(benchmark::State& state) {
  DataSheet& sheet = filled_sheet();
  for (auto _ : state) {
    int64_t sum = 0;
    double total = 0;
    for (int r = 0; r < kRows; ++r) {
      int key = 0;
      double value = 0;
      sheet.get_int(r, 0, &key);
      sheet.get_real(r, 1, &value);
      sum += key;
      total += value;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * kRowWidth);
}
BENCHMARK(BM_PagedGetCells)->Unit(benchmark::kMillisecond);

// The same cells, moving the window with load_block before each block of
// rows, so that every read is from memory.
void BM_PagedGetCellsByWindow(benchmark::State& state) {
  DataSheet& sheet = filled_sheet();
  for (auto _ : state) {
    int64_t sum = 0;
    double total = 0;
    for (int first = 0; first < kRows; first += sheet.nBlockRows) {
      sheet.load_block(first, false);
      const int end = std::min(kRows, first + sheet.nBlockRows);
      for (int r = first; r < end; ++r) {
        int key = 0;
        double value = 0;
        sheet.get_int(r, 0, &key);
        sheet.get_real(r, 1, &value);
        sum += key;
        total += value;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * kRowWidth);
}
BENCHMARK(BM_PagedGetCellsByWindow)->Unit(benchmark::kMillisecond);

// Floor: the data file's bytes read in order through a buffer of the
// window's size, with the same two cells decoded per row.
void BM_SequentialReadFloor(benchmark::State& state) {
  DataSheet& sheet = filled_sheet();
  const std::string path = sheet.pVmem->pDataPath;
  std::vector<char> buffer(static_cast<size_t>(sheet.nBlockRows) * kRowWidth);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("data file missing");
      return;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    int64_t sum = 0;
    double total = 0;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      for (size_t at = 0; at + kRowWidth <= got; at += kRowWidth) {
        sum += vandrel::decode_int32(buffer.data() + at);
        total += vandrel::decode_double(buffer.data() + at + 4);
      }
    }
    std::fclose(file);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * kRowWidth);
}
BENCHMARK(BM_SequentialReadFloor)->Unit(benchmark::kMillisecond);

void BM_MurmurHash3(benchmark::State& state) {
  const std::string key(static_cast<size_t>(state.range(0)), 'k');
  for (auto _ : state) {
    benchmark::DoNotOptimize(MurmurHash3_x86_32(key.data(), static_cast<int>(key.size()), 100));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MurmurHash3)->Arg(8)->Arg(32)->Arg(1000);

std::vector<std::string> category_texts(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("category-value-" + std::to_string(i));
  return texts;
}

std::unique_ptr<DataSheet> dictionary_sheet() {
  scratch_root();
  const char* names[] = {"c"};
  const int32_t types[] = {kCategoryColumn};
  auto sheet = std::make_unique<DataSheet>(1000);
  sheet->create_columns(1, names, types, 1);
  sheet->init_categories();
  return sheet;
}

// Lookups of texts already in the dictionary (8,000 texts: no growth).
void BM_InternCategoryHit(benchmark::State& state) {
  auto sheet = dictionary_sheet();
  const auto texts = category_texts(8000);
  for (const auto& t : texts) sheet->intern_category(t.c_str(), 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sheet->intern_category(texts[i].c_str(), 0));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_InternCategoryHit);

// 100,000 new texts into a fresh dictionary, growth of table and arrays
// included.
void BM_InternCategoryInsert(benchmark::State& state) {
  const auto texts = category_texts(100000);
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = dictionary_sheet();
    state.ResumeTiming();
    for (const auto& t : texts) benchmark::DoNotOptimize(sheet->intern_category(t.c_str(), 0));
    state.PauseTiming();
    sheet.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_InternCategoryInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_filled;
  delete g_root;
  return 0;
}
