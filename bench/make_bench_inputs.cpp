// Writes the large inputs of bench/run_figures.sh (bench/bench_tables.h):
//
//   make_bench_inputs rules <rules> <out.kvt>     a rule table, about five rows per rule
//   make_bench_inputs rows <rows> <out.kvt>       a row-major table of <rows> rows
//   make_bench_inputs columns <rows> <out.kvt>    the same table, column-major
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "bench/bench_tables.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s rules|rows|columns <count> <out.kvt>\n", argv[0]);
    return 2;
  }
  const std::string_view what = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count <= 0 || count > std::numeric_limits<int32_t>::max()) {
    std::fprintf(stderr, "bad count %s\n", argv[2]);
    return 2;
  }
  const int32_t n = static_cast<int32_t>(count);
  bool ok = false;
  if (what == "rules") {
    ok = vandrel::bench::write_rule_table(n, argv[3]);
  } else if (what == "rows") {
    ok = vandrel::bench::write_data_table(n, argv[3], false);
  } else if (what == "columns") {
    ok = vandrel::bench::write_data_table(n, argv[3], true);
  } else {
    std::fprintf(stderr, "unknown input kind %s\n", argv[1]);
    return 2;
  }
  return ok ? 0 : 1;
}
