#!/usr/bin/env bash
# Flat against tree form, scored inside SQLite, PostgreSQL (jit off),
# MariaDB, DuckDB (run by node) and ClickHouse (a Distributed table over two
# shards): starts the servers on 127.0.0.1, runs the tree_form_scoring
# program, stops them. Prints Markdown tables of the figures.
# Usage: bench/tree_form_scoring.sh BUILD_DIR   (run it under nice -n 19)
# BENCH_PREPARE=10000,20000,50000,100000 gives the preparation table instead.
set -uo pipefail
bench_program=tree_form_scoring
source "$(dirname "$0")/bench_servers.sh"

start_postgres || echo "PostgreSQL could not be started; left out" >&2
env_args=()
[ -n "$PG_PID" ] && env_args+=(PG_PORT="$PG_PORT")
if [ -z "${BENCH_PREPARE:-}" ]; then
  start_mariadb || echo "MariaDB could not be started; left out" >&2
  start_clickhouse || echo "ClickHouse could not be started; left out" >&2
  [ -n "$MARIADB_PID" ] && env_args+=(MARIADB_PORT="$MARIADB_PORT")
  [ -n "$CLICKHOUSE_PID" ] && env_args+=(CLICKHOUSE_PORT="$CLICKHOUSE_PORT")
  duckdb_folder="$here/../tests/dbcheck/duckdb"
  if command -v node >/dev/null && [ -d "$duckdb_folder/node_modules/@duckdb/node-api" ]; then
    env_args+=(DUCKDB_FOLDER="$duckdb_folder")
  else
    echo "DuckDB: node or the package is missing (npm ci in $duckdb_folder); left out" >&2
  fi
fi
env -u PG_PORT -u MARIADB_PORT -u CLICKHOUSE_PORT -u DUCKDB_FOLDER "${env_args[@]}" BENCH_WORK="$DB_WORK/bench" \
  "$program"
