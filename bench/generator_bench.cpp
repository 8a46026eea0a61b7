// The generator on a large rule table: construction (cell texts, rules) and
// make_select. Every rule has a category group of two rows and a range row;
// three output columns, one of each type.
//
//   generator_bench --benchmark_filter=MakeSelect/50000
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/alloc.h"
#include "generator/CVandrel.h"
#include "datasheet/DataSheet.h"
#include "tests/support/scratch_root.h"

namespace {

// The rule table straight into a DataSheet, row by row, so that peak memory
// shows the sheet and the generator only.
std::unique_ptr<DataSheet> large_sheet(int rules) {
  const char* names[] = {"rule", "variable", "category", "lower", "upper", "Species", "Count.Total", "Prob.Setosa"};
  const int32_t types[] = {kIntegerColumn, kCategoryColumn, kCategoryColumn, kRealColumn,
                           kRealColumn,    kCategoryColumn, kIntegerColumn,  kRealColumn};
  auto sheet = std::make_unique<DataSheet>(1000);
  if (!sheet->create_columns(8, names, types, rules * 3)) return nullptr;
  sheet->init_categories();
  const double inf = 1.0 / 0.0;
  std::string row(static_cast<size_t>(sheet->nRowWidth), '\0');
  auto put = [&](int column, const void* bytes, size_t n) {
    std::memcpy(row.data() + sheet->pColumnOffsets[column], bytes, n);
  };
  for (int r = 0; r < rules; ++r) {
    int32_t key = r + 1;
    int32_t count = r % 1000;
    double prob = (r % 64) / 64.0;
    double lower = (r % 3 == 0) ? -inf : 0.001 * (r % 5000);
    double upper = (r % 7 == 0) ? inf : lower + 0.0012345 * (1 + r % 11);
    double zero = 0;
    std::string species = "class" + std::to_string(r % 97);
    for (int k = 0; k < 3; ++k) {
      int at = 3 * r + k;
      put(0, &key, 4);
      put(3, k == 2 ? &lower : &zero, 8);
      put(4, k == 2 ? &upper : &zero, 8);
      put(6, &count, 4);
      put(7, &prob, 8);
      if (sheet->add_row(row.data()) == 0) return nullptr;
      std::string color = k == 2 ? "" : "color" + std::to_string((r + 5 * k) % 13);
      sheet->set_category(at, 1, k == 2 ? "Petal.Length" : "Color");
      sheet->set_category(at, 2, color.c_str());
      sheet->set_category(at, 5, species.c_str());
    }
  }
  return sheet;
}

struct Fixture {
  explicit Fixture(int rules) : sheet(large_sheet(rules)) {}
  vandrel::testing::ScratchRoot root;
  std::unique_ptr<DataSheet> sheet;
};

// The sheet alone: the memory that the generator adds to.
void BM_SheetOnly(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.sheet->nRows);
}
BENCHMARK(BM_SheetOnly)->Arg(50000)->Iterations(1);

void BM_Construct(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CVandrel g(f.sheet.get(), "IrisIn", "IrisOut", "MS");
    benchmark::DoNotOptimize(g.rule_count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Construct)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_MakeSelect(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  CVandrel g(f.sheet.get(), "IrisIn", "IrisOut", "MS");
  size_t bytes = 0;
  for (auto _ : state) {
    char* statement = nullptr;
    if (g.make_select(&statement) != 0) {
      state.SkipWithError("make_select failed");
      break;
    }
    bytes = std::char_traits<char>::length(statement);
    vandrel::free_buffer(statement);
  }
  state.counters["statement_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MakeSelect)->Arg(5000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
