#!/usr/bin/env bash
# Whole-run figures: makes the large inputs (seeded, so every run measures
# the same bytes), times each run and reads its peak memory with
# /usr/bin/time -v, and prints each as a ratio to a floor measured in the
# same run on the same files:
#
#   1. vandrel on rule tables of 10,000, 50,000 and 200,000 rules against
#      reading the input and writing (and flushing) a file of the output's
#      size; peak memory against input + output size.
#   2. Loading a row-major table file of several million rows, whole-table
#      and paged with a 1 MB budget, against cat file > /dev/null.
#   3. Loading (converting and rewriting) the same table stored
#      column-major, against cp file copy, and against cp with the copy
#      flushed to the device as the rewrite does.
#
# Usage: bash bench/run_figures.sh [build folder] [rows]
#   build folder: configured with -DVANDREL_BENCH=ON and built (default build)
#   rows: rows of the tables of 2 and 3 (default 4000000)
# Not part of CI: it takes a few minutes and about 2 GB of disk.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rows=${2:-4000000}
repeats=${REPEATS:-3}
vandrel=$build/tool/vandrel
inputs=$build/bench/make_bench_inputs
loader=$build/bench/load_table_file
for program in "$vandrel" "$inputs" "$loader"; do
  [ -x "$program" ] || { echo "missing $program: build with -DVANDREL_BENCH=ON" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user/temp/ds"

now_ns() { date +%s%N; }

# measure <command...>: runs it $repeats times; sets $secs (median wall
# time), $cpu (median user + system time) and $kb (largest peak resident
# set). The command's own output goes to /dev/null; a failing command stops
# the script.
measure() {
  local times=() cpus=() peak=0 start end rss
  for ((i = 0; i < repeats; i++)); do
    [ -n "${before_each:-}" ] && eval "$before_each"
    start=$(now_ns)
    if ! /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
      echo "failed: $*" >&2
      cat "$work/err.txt" >&2
      exit 1
    fi
    end=$(now_ns)
    times+=($((end - start)))
    cpus+=("$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    ((rss > peak)) && peak=$rss
  done
  secs=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)] / 1e9}')
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.2f", a[int((NR + 1) / 2)]}')
  kb=$peak
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
size_of() { stat -c %s "$1"; }

echo "Vandrel whole-run figures ($(date -u +%Y-%m-%d), $(nproc) cores, median of $repeats runs)"
echo

# --- 1. vandrel on rule tables -------------------------------------------
echo "1. vandrel: time against reading the input and writing the output bytes; memory against input + output"
echo
printf '| rules | rows | input MB | output MB | vandrel s (CPU s) | floor s (CPU s) | time ratio | peak MB | memory ratio |\n'
printf '|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
declare -A run_secs run_cpu run_kb
for rules in 10000 50000 200000; do
  table=$work/rules$rules.kvt
  "$inputs" rules "$rules" "$table"
  sql=$work/out$rules.sql
  cat "$table" >/dev/null
  before_each="rm -f '$sql'"
  measure "$vandrel" BenchIn "$table" BenchOut "$sql" "$work/user"
  before_each=
  v_secs=$secs v_cpu=$cpu v_kb=$kb
  in_bytes=$(size_of "$table")
  out_bytes=$(size_of "$sql")
  table_rows=$("$loader" 1000 "$table" "$work/user" | awk '{print $1}')
  # The floor: read the input, write and flush a file of the output's size.
  measure sh -c "cat '$table' > /dev/null && head -c $out_bytes /dev/zero > '$work/floor.sql' && sync '$work/floor.sql'"
  rm -f "$work/floor.sql" "$sql"
  run_secs[$rules]=$v_secs
  run_cpu[$rules]=$v_cpu
  run_kb[$rules]=$v_kb
  printf '| %s | %s | %s | %s | %s (%s) | %s (%s) | %s | %s | %s |\n' "$rules" "$table_rows" \
    "$(mb $((in_bytes / 1024)))" "$(mb $((out_bytes / 1024)))" "$v_secs" "$v_cpu" "$secs" "$cpu" \
    "$(ratio "$v_secs" "$secs")" \
    "$(mb "$v_kb")" "$(ratio "$v_kb" $(((in_bytes + out_bytes) / 1024)))"
  rm -f "$table"
done
echo
echo "Scaling 50,000 -> 200,000 rules (4x the input): time $(ratio "${run_secs[200000]}" "${run_secs[50000]}")x" \
  "(CPU $(ratio "${run_cpu[200000]}" "${run_cpu[50000]}")x), peak memory $(ratio "${run_kb[200000]}" "${run_kb[50000]}")x"
echo

# --- 2. row-major loads -----------------------------------------------------
rows_file=$work/rows.kvt
"$inputs" rows "$rows" "$rows_file"
rows_bytes=$(size_of "$rows_file")
echo "2. Loading a row-major table file of $rows rows ($(mb $((rows_bytes / 1024))) MB) against cat file > /dev/null"
echo
echo "(A paged load also writes every row to the sheet's scratch data file: read + write is cat file > copy.)"
echo
printf '| load | s (CPU s) | cat s | ratio to cat | read + write s | ratio to read + write | peak MB |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
cat "$rows_file" >/dev/null
measure cat "$rows_file"
cat_secs=$secs
before_each="rm -f '$work/copy.kvt'"
measure sh -c "cat '$rows_file' > '$work/copy.kvt'"
before_each=
rm -f "$work/copy.kvt"
rw_secs=$secs
for mode in whole paged; do
  memory=1000
  [ "$mode" = paged ] && memory=1
  measure "$loader" "$memory" "$rows_file" "$work/user"
  printf '| %s (memory %s) | %s (%s) | %s | %s | %s | %s | %s |\n' "$mode" "$memory" "$secs" "$cpu" "$cat_secs" \
    "$(ratio "$secs" "$cat_secs")" "$rw_secs" "$(ratio "$secs" "$rw_secs")" "$(mb "$kb")"
done
echo

# --- 3. column-major conversion ----------------------------------------------
columns_file=$work/columns.kvt
"$inputs" columns "$rows" "$columns_file"
rm -f "$rows_file"
echo "3. Loading the same table stored column-major (converted, then rewritten row-major) against cp"
echo
printf '| conversion s (CPU s) | cp s | ratio to cp | cp + flush s | ratio to cp + flush | peak MB |\n'
printf '|---:|---:|---:|---:|---:|---:|\n'
copy=$work/copy.kvt
cat "$columns_file" >/dev/null
before_each="rm -f '$copy'"
measure cp "$columns_file" "$copy"
cp_secs=$secs
measure sh -c "cp '$columns_file' '$copy' && sync '$copy'"
cp_sync_secs=$secs
before_each="rm -f '$copy' && cp '$columns_file' '$copy'"
measure "$loader" 1000 "$copy" "$work/user"
before_each=
printf '| %s (%s) | %s | %s | %s | %s | %s |\n' "$secs" "$cpu" "$cp_secs" "$(ratio "$secs" "$cp_secs")" \
  "$cp_sync_secs" "$(ratio "$secs" "$cp_sync_secs")" "$(mb "$kb")"
