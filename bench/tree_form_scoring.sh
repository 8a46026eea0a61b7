#!/usr/bin/env bash
# Flat against tree form, scored inside SQLite, PostgreSQL (jit off) and
# MariaDB: starts the two servers on 127.0.0.1, runs the tree_form_scoring
# program, stops them. Prints a Markdown table of the figures.
# Usage: bench/tree_form_scoring.sh BUILD_DIR   (run it under nice -n 19)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: tree_form_scoring.sh BUILD_DIR}
program="$build/bench/tree_form_scoring"
[ -x "$program" ] || { echo "build the tree_form_scoring target first" >&2; exit 1; }

DB_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-bench-XXXXXX")
chmod 755 "$DB_WORK"
source "$here/../tests/scripts/db_servers.sh"
cleanup() {
  stop_db_servers
  rm -rf "$DB_WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

start_postgres || echo "PostgreSQL could not be started; left out" >&2
start_mariadb || echo "MariaDB could not be started; left out" >&2
env_args=()
[ -n "$PG_PID" ] && env_args+=(PG_PORT="$PG_PORT")
[ -n "$MARIADB_PID" ] && env_args+=(MARIADB_PORT="$MARIADB_PORT")
mkdir -p "$DB_WORK/bench"
env -u PG_PORT -u MARIADB_PORT "${env_args[@]}" BENCH_WORK="$DB_WORK/bench" "$program"
