#!/usr/bin/env bash
# The vandrel program's statements on real databases: SQLite (embedded),
# PostgreSQL (the ORACLE form) and MariaDB (the MYSQL form), servers started
# here on 127.0.0.1 and stopped again; every predicted cell is checked
# against the rules evaluated directly, and the MS form byte for byte; random
# PMML trees imported by kvt are checked against their own walk.
# Skipped (77) when the servers cannot be had, unless VANDREL_REQUIRE_DB=1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${VANDREL:?}" "${KVT:?}" "${VANDREL_BINARY_DIR:?}" "${VANDREL_SOURCE_DIR:?}"
check="$VANDREL_BINARY_DIR/tests/vandrel_db_check"
require=${VANDREL_REQUIRE_DB:-0}

missing() {
  echo "database check unavailable: $*" >&2
  if [ "$require" = 1 ]; then exit 1; fi
  exit 77
}

[ -x "$check" ] || missing "vandrel_db_check was not built (libpq-dev, libmariadb-dev, libsqlite3-dev)"

DB_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-db-XXXXXX")
chmod 755 "$DB_WORK"  # the postgres user enters its folder below
source "$here/db_servers.sh"
cleanup() {
  stop_db_servers
  rm -rf "$DB_WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

unavailable=()
start_postgres || unavailable+=(PostgreSQL)
start_mariadb || unavailable+=(MariaDB)
if [ ${#unavailable[@]} -gt 0 ] && [ "$require" = 1 ]; then
  echo "FAIL: ${unavailable[*]} could not be started" >&2
  exit 1
fi

env_args=()
[ -n "$PG_PID" ] && env_args+=(PG_PORT="$PG_PORT")
[ -n "$MARIADB_PID" ] && env_args+=(MARIADB_PORT="$MARIADB_PORT")
mkdir -p "$DB_WORK/check"
env -u PG_PORT -u MARIADB_PORT "${env_args[@]}" DBCHECK_WORK="$DB_WORK/check" "$check"
status=$?
[ $status -ne 0 ] && exit 1
if [ ${#unavailable[@]} -gt 0 ]; then
  missing "${unavailable[*]} could not be started (SQLite passed)"
fi
exit 0
