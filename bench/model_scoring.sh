#!/usr/bin/env bash
# A model's statement against the flat per-tree form, scored inside SQLite,
# PostgreSQL (jit off), MariaDB and DuckDB: makes the models and rows
# (bench/model_scoring.py, Debian's python3-xgboost and python3-sklearn),
# starts the two servers on 127.0.0.1, runs the model_scoring program, stops
# them. Prints a Markdown table of the figures, then the library's own
# predict times.
# Usage: bench/model_scoring.sh BUILD_DIR   (run it under nice -n 19)
#   BENCH_DATA=<folder>  models and rows made by an earlier run (else made
#                        afresh, which takes a few minutes)
#   BENCH_ROWS, BENCH_FLAT_ROWS, BENCH_MODELS, BENCH_DATABASES: see
#   bench/model_scoring.cpp
set -uo pipefail
bench_program=model_scoring
source "$(dirname "$0")/bench_servers.sh"

data=${BENCH_DATA:-}
if [ -z "$data" ]; then
  data="$DB_WORK/data"
  mkdir -p "$data"
  /usr/bin/python3 "$here/model_scoring.py" "$data" || { echo "the models could not be made" >&2; exit 1; }
fi

start_postgres || echo "PostgreSQL could not be started; left out" >&2
start_mariadb || echo "MariaDB could not be started; left out" >&2
# The flat form's statements are larger than the server's default packet.
[ -n "$MARIADB_PID" ] && { restart_mariadb --max-allowed-packet=1G || echo "MariaDB did not restart" >&2; }
env_args=()
[ -n "$PG_PID" ] && env_args+=(PG_PORT="$PG_PORT")
[ -n "$MARIADB_PID" ] && env_args+=(MARIADB_PORT="$MARIADB_PORT" MARIADB_PID="$MARIADB_PID")
duckdb="$here/../tests/dbcheck/duckdb"
if [ -d "$duckdb/node_modules/@duckdb/node-api" ]; then
  env_args+=(DUCKDB_DIR="$duckdb" DUCKDB_SCRIPT="$here/model_scoring_duckdb.js")
else
  echo "DuckDB left out: run npm ci in tests/dbcheck/duckdb" >&2
fi
env -u PG_PORT -u MARIADB_PORT BENCH_DATA="$data" BENCH_WORK="$DB_WORK/bench" "${env_args[@]}" "$program"
status=$?
echo
echo "The library's own predict, one thread, on all the rows (seconds):"
cat "$data/predict.txt"
exit $status
