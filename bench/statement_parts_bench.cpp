// Parts of the statement on a rule table of the shape that
// bench/run_figures.sh times whole (about five rows per rule, three output
// columns of each type, loaded from a table file): the WHEN templates alone
// (make_rule_case for every rule), and make_select in each SQL style, which
// quote names and escape texts differently.
//
//   cmake -S . -B build -DVANDREL_BENCH=ON && cmake --build build --target statement_parts_bench
//   build/bench/statement_parts_bench --benchmark_filter=Templates
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/bench_tables.h"
#include "common/alloc.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "tests/support/scratch_root.h"

namespace {

// One loaded rule table per size, kept for the whole program.
struct RuleTable {
  explicit RuleTable(int rules) {
    const std::string path = root.path("rules.kvt");
    if (!vandrel::bench::write_rule_table(rules, path.c_str())) return;
    auto loaded = std::make_unique<DataSheet>(1000);
    if (loaded->load_file(path.c_str())) sheet = std::move(loaded);
  }
  vandrel::testing::ScratchRoot root;
  std::unique_ptr<DataSheet> sheet;
};

DataSheet* rule_sheet(int rules) {
  static std::map<int, std::unique_ptr<RuleTable>> tables;
  auto& table = tables[rules];
  if (table == nullptr) table = std::make_unique<RuleTable>(rules);
  return table->sheet.get();
}

void BM_RuleTemplates(benchmark::State& state) {
  DataSheet* sheet = rule_sheet(static_cast<int>(state.range(0)));
  if (sheet == nullptr) {
    state.SkipWithError("rule table not made");
    return;
  }
  CVandrel generator(sheet, "BenchIn", "BenchOut", "MS");
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int32_t k = 0; k < generator.rule_count; ++k) {
      char* text = nullptr;
      if (generator.make_rule_case(k, &text) != 0) {
        state.SkipWithError("make_rule_case failed");
        return;
      }
      bytes += std::char_traits<char>::length(text);
      vandrel::free_buffer(text);
    }
  }
  state.counters["template_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * generator.rule_count);
}
BENCHMARK(BM_RuleTemplates)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

const char* const kStyles[] = {"MS", "ORACLE", "MYSQL"};

void BM_MakeSelectStyle(benchmark::State& state) {
  DataSheet* sheet = rule_sheet(static_cast<int>(state.range(0)));
  if (sheet == nullptr) {
    state.SkipWithError("rule table not made");
    return;
  }
  const char* style = kStyles[state.range(1)];
  state.SetLabel(style);
  CVandrel generator(sheet, "BenchIn", "BenchOut", style);
  size_t bytes = 0;
  for (auto _ : state) {
    char* statement = nullptr;
    if (generator.make_select(&statement) != 0) {
      state.SkipWithError("make_select failed");
      return;
    }
    bytes = std::char_traits<char>::length(statement);
    vandrel::free_buffer(statement);
  }
  state.counters["statement_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MakeSelectStyle)
    ->ArgsProduct({{50000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
