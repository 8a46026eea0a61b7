#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time.
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets: table_file, category_section, csv_import, rule_table, pmml_reader
# (all by default). The seeds come from examples/ and fuzz/seeds/; the growing corpus and any
# crashing input stay in $VANDREL_FUZZ_BUILD (default build-fuzz)/corpus and
# /artifacts. A crash, a sanitizer report or a failed check ends the script
# with a non-zero status. Figures: one line per target with its executions.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(table_file category_section csv_import rule_table pmml_reader model_reader)
build=${VANDREL_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 2 ] || jobs=2

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANDREL_FUZZ=ON -DVANDREL_SANITIZE=ON -DVANDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target $(printf '%s_fuzzer ' "${targets[@]}") >/dev/null

seed() {
  local target=$1 corpus=$2
  case $target in
    rule_table) cp "$source_dir"/fuzz/seeds/table_file/* "$source_dir"/fuzz/seeds/rule_table/* "$corpus"/ ;;
    *) cp "$source_dir"/fuzz/seeds/"$target"/* "$corpus"/ ;;
  esac
  case $target in
    table_file | rule_table) cp "$source_dir"/examples/*.kvt "$corpus"/ ;;
    csv_import) cp "$source_dir"/examples/*.csv "$corpus"/ ;;
    pmml_reader | model_reader) cp "$source_dir"/examples/*.pmml "$corpus"/ ;;
    category_section)
      # The section of each example table file, behind the three bytes
      # that pick columns, types and selection (here: one category column).
      for f in "$source_dir"/examples/*.kvt; do
        python3 - "$f" "$corpus/$(basename "$f").section" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
columns, rows = struct.unpack_from('<ii', data)
types = struct.unpack_from('<%di' % columns, data, 8)
at = 8 + 4 * columns
for _ in range(columns):
    at = data.index(b'\n', at) + 1
at += 16  # the row-major marker
at += rows * sum(8 if t == 3 else 4 for t in types)
open(sys.argv[2], 'wb').write(bytes([0, 0, 1]) + data[at:])
PY
      done ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  seed "$target" "$corpus"
  log=$build/$target.log
  dict=$source_dir/fuzz/table_file.dict
  [ "$target" = pmml_reader ] && dict=$source_dir/fuzz/pmml.dict
  [ "$target" = model_reader ] && dict=$source_dir/fuzz/model.dict
  start=$(date +%s)
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
       -dict="$dict" -artifact_prefix="$artifacts/" \
       -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  elapsed=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(ls "$corpus" | wc -l)
  rate=$(awk -v r="${runs:-0}" -v s="$elapsed" 'BEGIN {printf "%.0f", (s > 0 ? r / s : 0)}')
  echo "fuzz $target: $result, ${runs:-?} executions in ${elapsed} s ($rate per second), corpus $units inputs"
  if [ $result = FAILED ]; then
    tail -n 40 "$log"
    echo "crashing input(s) in $artifacts:"; ls "$artifacts"
  fi
done
exit $status
