#!/usr/bin/env bash
# Runs two builds of vandrel over the same inputs and compares everything a
# user sees: standard output, standard error, exit status and the SQL file.
# For changes that must leave every output byte as it was.
#
#   bash scripts/compare_runs.sh OLD_VANDREL NEW_VANDREL [RULE_TABLE...]
#
# Without rule tables it takes the iris sample, the iris tree imported from
# PMML and seeded random tables of 10,000 and 50,000 rules (made with
# make_bench_inputs from a build with -DVANDREL_BENCH=ON, found beside
# NEW_VANDREL as ../bench/make_bench_inputs; VANDREL_COMPARE_LARGE=1 adds
# 200,000 rules). Each table is converted in every style, both forms and
# both argument counts. Prints one line per difference and a summary; exits
# 1 when anything differs.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_VANDREL NEW_VANDREL [RULE_TABLE...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user"

tables=("$@")
if [ ${#tables[@]} -eq 0 ]; then
  tables=("$root/examples/iris_rules.kvt")
  kvt="$(dirname "$new")/../kvt/kvt"
  if [ -x "$kvt" ]; then
    "$kvt" import-pmml "$root/examples/iris_tree.pmml" "$work/iris_tree.kvt" >/dev/null
    tables+=("$work/iris_tree.kvt")
  fi
  maker="$(dirname "$new")/../bench/make_bench_inputs"
  if [ -x "$maker" ]; then
    sizes=(10000 50000)
    [ "${VANDREL_COMPARE_LARGE:-0}" = 1 ] && sizes+=(200000)
    for n in "${sizes[@]}"; do
      "$maker" rules "$n" "$work/rules$n.kvt"
      tables+=("$work/rules$n.kvt")
    done
  fi
fi

styles=(MS ms ORACLE oracle MYSQL MARIADB POSTGRESQL SQLITE sqlite DUCKDB CLICKHOUSE OTHER "MS ")
runs=0
differences=0
# run BINARY OUTDIR ARGS...: stdout, stderr, status and the SQL file (out.sql
# in OUTDIR, named by the arguments) of one run.
run() {
  local bin=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  set +e
  (cd "$work" && "$bin" "$@" >"$dir/stdout" 2>"$dir/stderr")
  echo $? >"$dir/status"
  set -e
  if [ -e "$work/out.sql" ]; then mv "$work/out.sql" "$dir/sql"; fi
}
compare() {
  local label=$1
  shift
  runs=$((runs + 1))
  rm -rf "$work/a" "$work/b" "$work/out.sql"
  run "$old" "$work/a" "$@"
  rm -f "$work/out.sql"
  run "$new" "$work/b" "$@"
  if ! diff -r -q "$work/a" "$work/b" >/dev/null; then
    differences=$((differences + 1))
    echo "differs: $label: $(diff -r -q "$work/a" "$work/b" | tr '\n' ' ')"
  fi
}

for table in "${tables[@]}"; do
  name=$(basename "$table")
  compare "$name 5 arguments" IrisIn "$table" IrisOut out.sql user
  compare "$name 8 arguments" IrisIn "$table" "Iris'Out" out.sql user "N/A" "-1.5" "7"
  for style in "${styles[@]}"; do
    for form in flat tree; do
      compare "$name $style $form" "--form=$form" IrisIn "$table" IrisOut out.sql user "it's" 0.0 0 "$style"
    done
  done
  compare "$name tree depth 3" --form=tree --max-depth=3 IrisIn "$table" IrisOut out.sql user "" 0.0 0 ORACLE
  for style in MS POSTGRESQL MYSQL SQLITE DUCKDB CLICKHOUSE; do
    for form in flat tree; do
      compare "$name $style $form kept, quoted" "--form=$form" --keep=id,Region --quote-names IrisIn "$table" IrisOut \
        out.sql user "" 0.0 0 "$style"
      compare "$name $style $form select only" "--form=$form" --select-only --keep=id IrisIn "$table" IrisOut out.sql \
        user "" 0.0 0 "$style"
    done
  done
done
echo "$runs runs, $differences differ"
[ "$differences" -eq 0 ]
