#!/usr/bin/env bash
# Whole-run figures: makes the large inputs (seeded, so every run measures
# the same bytes), times each run and reads its peak memory with
# /usr/bin/time -v, and prints each as a ratio to a floor measured in the
# same run on the same files:
#
#   1. vandrel on rule tables of 10,000, 50,000 and 200,000 rules (the
#      largest in each style) against its I/O floor (bench/io_floor: reads
#      the input, writes and flushes a file of the SQL file's size and
#      writes the console's size, all in 1 MB pieces from one process),
#      taking turns with it; peak memory against the rule table's size.
#   2. Loading a row-major table file of several million rows, whole-table
#      and paged with a 1 MB budget, against cat file > /dev/null.
#   3. Loading (converting and rewriting) the same table stored
#      column-major, against cp file copy, and against cp with the copy
#      flushed to the device as the rewrite does.
#
# Usage: bash bench/run_figures.sh [build folder] [rows]
#   build folder: configured with -DVANDREL_BENCH=ON and built (default build)
#   rows: rows of the tables of 2 and 3 (default 4000000)
# Environment: REPEATS (runs per figure, default 3); VANDREL (another
# vandrel program to time in 1, such as an earlier build); RULES_ONLY=1
# (stop after 1).
# Not part of CI: it takes a few minutes and about 2 GB of disk.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
rows=${2:-4000000}
repeats=${REPEATS:-3}
vandrel=${VANDREL:-$build/tool/vandrel}
inputs=$build/bench/make_bench_inputs
loader=$build/bench/load_table_file
floor=$build/bench/io_floor
for program in "$vandrel" "$inputs" "$loader" "$floor"; do
  [ -x "$program" ] || { echo "missing $program: build with -DVANDREL_BENCH=ON" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user/temp/ds"

now_ns() { date +%s%N; }

# children_seconds <file>: the user + system seconds of finished children
# in the output of `times` saved in <file>.
children_seconds() {
  awk 'NR == 2 {
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] }
    printf "%.3f", s
  }' "$1"
}

# time_once <command...>: one run; sets $once_ns (wall time), $once_cpu
# (user + system seconds) and $once_kb (peak resident set). The CPU time is
# the change in this shell's `times` for its children, taken right around
# the run, to the millisecond: /usr/bin/time prints hundredths, too coarse
# beside a floor of a tenth of a second.
time_once() {
  local start end
  start=$(now_ns)
  times >"$work/times_before.txt"
  if ! /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
    echo "failed: $*" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
  times >"$work/times_after.txt"
  end=$(now_ns)
  once_ns=$((end - start))
  once_cpu=$(awk -v a="$(children_seconds "$work/times_before.txt")" -v b="$(children_seconds "$work/times_after.txt")" \
    'BEGIN {printf "%.3f", b - a}')
  once_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}
median_secs() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)] / 1e9}'; }
median_cpu() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)]}'; }

# measure <command...>: runs it $repeats times with time_once; sets $secs
# (median wall time), $cpu (median user + system time) and $kb (largest
# peak resident set). The command's own output goes to /dev/null; a failing
# command stops the script.
measure() {
  local times=() cpus=() peak=0
  for ((i = 0; i < repeats; i++)); do
    [ -n "${before_each:-}" ] && eval "$before_each"
    time_once "$@"
    times+=("$once_ns") cpus+=("$once_cpu")
    ((once_kb > peak)) && peak=$once_kb
  done
  secs=$(median_secs "${times[@]}")
  cpu=$(median_cpu "${cpus[@]}")
  kb=$peak
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "-"}'; }  # "-" where the floor took no measurable time
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
size_of() { stat -c %s "$1"; }

echo "Vandrel whole-run figures ($(date -u +%Y-%m-%d), $(nproc) cores, median of $repeats runs)"
echo

# --- 1. vandrel on rule tables -------------------------------------------
echo "1. vandrel against its I/O floor (io_floor: the input read, the SQL file written and flushed, the console's bytes written, in 1 MB pieces, one process); memory against the rule table file"
echo
printf '| rules | style | input MB | SQL file MB | vandrel s (CPU s) | floor s (CPU s) | time ratio | CPU ratio | peak MB | peak / input |\n'
printf '|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
declare -A run_secs run_cpu run_kb
for rules in 10000 50000 200000; do
  table=$work/rules$rules.kvt
  "$inputs" rules "$rules" "$table"
  in_bytes=$(size_of "$table")
  styles=MS
  [ "$rules" = 200000 ] && styles="MS ORACLE MYSQL"
  for style in $styles; do
    sql=$work/out$rules.sql
    args=(BenchIn "$table" BenchOut "$sql" "$work/user")
    [ "$style" = MS ] || args+=("" 0.0 0 "$style")
    rm -f "$sql"
    console_bytes=$("$vandrel" "${args[@]}" | wc -c)
    out_bytes=$(size_of "$sql")
    cat "$table" >/dev/null
    # The run and its floor take turns, so that both see the same machine.
    v_times=() v_cpus=() f_times=() f_cpus=() v_kb=0
    for ((r = 0; r < repeats; r++)); do
      rm -f "$sql"
      time_once "$vandrel" "${args[@]}"
      v_times+=("$once_ns") v_cpus+=("$once_cpu")
      ((once_kb > v_kb)) && v_kb=$once_kb
      time_once "$floor" "$table" "$work/floor.sql" "$out_bytes" "$console_bytes"
      f_times+=("$once_ns") f_cpus+=("$once_cpu")
      rm -f "$work/floor.sql"
    done
    rm -f "$sql"
    v_secs=$(median_secs "${v_times[@]}") v_cpu=$(median_cpu "${v_cpus[@]}")
    f_secs=$(median_secs "${f_times[@]}") f_cpu=$(median_cpu "${f_cpus[@]}")
    if [ "$style" = MS ]; then
      run_secs[$rules]=$v_secs
      run_cpu[$rules]=$v_cpu
      run_kb[$rules]=$v_kb
    fi
    printf '| %s | %s | %s | %s | %s (%s) | %s (%s) | %s | %s | %s | %s |\n' "$rules" "$style" \
      "$(mb $((in_bytes / 1024)))" "$(mb $((out_bytes / 1024)))" "$v_secs" "$v_cpu" "$f_secs" "$f_cpu" \
      "$(ratio "$v_secs" "$f_secs")" "$(ratio "$v_cpu" "$f_cpu")" \
      "$(mb "$v_kb")" "$(ratio "$v_kb" $((in_bytes / 1024)))"
  done
  rm -f "$table"
done
echo
echo "Scaling 50,000 -> 200,000 rules (4x the input): time $(ratio "${run_secs[200000]}" "${run_secs[50000]}")x" \
  "(CPU $(ratio "${run_cpu[200000]}" "${run_cpu[50000]}")x), peak memory $(ratio "${run_kb[200000]}" "${run_kb[50000]}")x"
echo
[ -n "${RULES_ONLY:-}" ] && exit 0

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
