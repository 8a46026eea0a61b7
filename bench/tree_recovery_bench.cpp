// Tree recovery on tree-shaped rule tables: chains that peel one leaf at a
// time (alternating "x1 <= k" / "x2 <= k" splits; shape 2: every rule also
// with the same category group; shape 3: every rule also with a category
// group that shares one value with the rule before and one with the rule
// after, linked with no value in all) and balanced trees, from
// 1,000 to 64,000 leaves; recovery alone, and the whole tree statement.
//
//   tree_recovery_bench --benchmark_filter=Chain
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/dialect.h"
#include "generator/rule_tree.h"
#include "tests/support/scratch_root.h"
#include "tests/support/tree_tables.h"

namespace {

enum Shape : int64_t { kChain, kBalanced, kChainSharedGroup, kChainLinkedGroups };

vandrel::testing::ChainGroup group_of(Shape shape) {
  if (shape == kChainSharedGroup) return vandrel::testing::ChainGroup::kShared;
  if (shape == kChainLinkedGroups) return vandrel::testing::ChainGroup::kLinkedPairs;
  return vandrel::testing::ChainGroup::kNone;
}

struct Fixture {
  Fixture(Shape shape, int leaves)
      : sheet(vandrel::testing::make_sheet(shape == kBalanced ? vandrel::testing::balanced_tree_rules(leaves)
                                                              : vandrel::testing::chain_tree_rules(leaves, group_of(shape)))),
        generator(std::make_unique<CVandrel>(sheet.get(), "TreeIn", "TreeOut", "ORACLE",
                                             CVandrel::CellTexts::kOnDemand)) {}
  vandrel::testing::ScratchRoot root;
  std::unique_ptr<DataSheet> sheet;
  std::unique_ptr<CVandrel> generator;
};

void BM_Recover(benchmark::State& state) {
  Fixture f(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto root = vandrel::tree::recover(f.generator->rules(), vandrel::tree::depth_cap(0, vandrel::sql::dialects::kOracle));
    benchmark::DoNotOptimize(root.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_TreeStatement(benchmark::State& state) {
  Fixture f(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    if (f.generator->write_tree_select([&](std::string_view piece) { bytes += piece.size(); }, 0) != 0) {
      state.SkipWithError("write_tree_select failed");
      break;
    }
  }
  state.counters["statement_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "leaves"});
  for (int64_t shape : {kChain, kBalanced, kChainSharedGroup, kChainLinkedGroups})
    for (int64_t leaves : {1000, 4000, 16000, 64000}) b->Args({shape, leaves});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Recover)->Apply(shapes);
BENCHMARK(BM_TreeStatement)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
