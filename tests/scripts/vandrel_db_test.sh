#!/usr/bin/env bash
# The vandrel program's statements on real databases: SQLite (embedded, the
# SQLITE and ORACLE forms), PostgreSQL (the POSTGRESQL form), MariaDB (the
# MYSQL form), DuckDB (the DUCKDB form, run by node) and ClickHouse (the
# CLICKHOUSE form, on a Distributed table over two shards), servers started
# here on 127.0.0.1 and stopped again; every
# predicted cell is checked against the rules evaluated directly, and the MS
# form byte for byte; random PMML trees imported by kvt are checked against
# their own walk (each style's SQL file run whole in its database's own
# client: sqlite3, psql, mariadb, clickhouse-client --multiquery, and for
# DuckDB the node script after the data's loading); the models that
# tests/model's Python scripts train (XGBoost, and scikit-learn's ensembles
# as PMML) are scored on every engine against the libraries' own
# predictions, ClickHouse's rows matched to the data's by their kept id.
# Then the iris sample's whole SQL file is run in each client
# (sqlite3, psql, mariadb): its guard drops the result table made beforehand
# and its creation makes it again with the predictions (--select-only gives
# the bare statement, whose rows the client prints); a MariaDB statement over 16 MB is
# shown refused at the server's default max_allowed_packet and accepted with
# --max-allowed-packet=1G on both sides.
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
start_clickhouse || unavailable+=(ClickHouse)
# DuckDB: node with the engine's package, installed by npm ci in its folder.
duckdb_folder="$VANDREL_SOURCE_DIR/tests/dbcheck/duckdb"
if ! command -v node >/dev/null || [ ! -d "$duckdb_folder/node_modules/@duckdb/node-api" ]; then
  echo "DuckDB: node or the package is missing (npm ci in $duckdb_folder)" >&2
  unavailable+=(DuckDB)
  duckdb_folder=""
fi
if [ ${#unavailable[@]} -gt 0 ] && [ "$require" = 1 ]; then
  echo "FAIL: ${unavailable[*]} could not be started" >&2
  exit 1
fi

source "$here/check_lib.sh"

env_args=()
[ -n "$PG_PID" ] && env_args+=(PG_PORT="$PG_PORT")
[ -n "$MARIADB_PID" ] && env_args+=(MARIADB_PORT="$MARIADB_PORT")
[ -n "$CLICKHOUSE_PID" ] && env_args+=(CLICKHOUSE_PORT="$CLICKHOUSE_PORT")
[ -n "$duckdb_folder" ] && env_args+=(DUCKDB_FOLDER="$duckdb_folder")
mkdir -p "$DB_WORK/check"
env -u PG_PORT -u MARIADB_PORT -u CLICKHOUSE_PORT -u DUCKDB_FOLDER "${env_args[@]}" DBCHECK_WORK="$DB_WORK/check" "$check"
[ $? -ne 0 ] && fail "statements on the databases"

clients="$DB_WORK/clients"
mkdir -p "$clients/user"
cd "$clients" || exit 1
iris="$VANDREL_SOURCE_DIR/examples/iris.csv"
rules="$VANDREL_SOURCE_DIR/examples/iris_rules.kvt"
columns="Sepal_Length REAL, Sepal_Width REAL, Petal_Length REAL, Petal_Width REAL, Species VARCHAR(20)"
rows=$(($(wc -l <"$iris") - 1))

# sql_file STYLE [OPTION...]: the iris sample's SQL file in STYLE, as
# STYLE.sql.
sql_file() {
  local style=$1
  shift
  "$VANDREL" "$@" IrisIn "$rules" IrisOut "$style.sql" user "" 0.0 0 "$style" >/dev/null ||
    fail "$style: vandrel failed"
}

# client_ran NAME OUTPUT: the client printed one line per iris row.
client_ran() {
  local n
  n=$(grep -c . "$2")
  [ "$n" = "$rows" ] || { fail "$1: $n result lines for $rows rows"; head -5 "$2" >&2; }
}

# predicted NAME OUTPUT: the result table's Species column, one line per
# iris row, as the rules give it ("setosa" for the 50 first flowers).
predicted() {
  client_ran "$1" "$2"
  [ "$(grep -c '^setosa$' "$2")" = 50 ] || { fail "$1: not the predictions"; sort "$2" | uniq -c >&2; }
}

# SQLite: the guard drops the result table made beforehand, the creation
# makes it again.
if command -v sqlite3 >/dev/null; then
  sqlite3 iris.db "CREATE TABLE IrisIn ($columns);" ".mode csv" ".import --skip 1 $iris IrisIn" \
    "CREATE TABLE \"IrisOut\" (x);" || fail "sqlite3: iris not loaded"
  sql_file SQLITE
  sqlite3 -bail iris.db <SQLITE.sql >sqlite.out 2>sqlite.err || { fail "sqlite3 refused SQLITE.sql"; cat sqlite.err >&2; }
  [ -s sqlite.out ] && fail "sqlite3 SQLITE.sql printed rows"
  sqlite3 iris.db "SELECT Species FROM IrisOut" >sqlite.out
  predicted "sqlite3 SQLITE.sql" sqlite.out
  sql_file SQLITE --select-only
  sqlite3 -bail iris.db <SQLITE.sql >sqlite.out 2>sqlite.err || { fail "sqlite3 refused the bare SQLITE.sql"; cat sqlite.err >&2; }
  client_ran "sqlite3 bare SQLITE.sql" sqlite.out
else
  fail "sqlite3 client not installed"
fi

if [ -n "$PG_PID" ]; then
  psql_run() { psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres "$@"; }
  psql_run -c "CREATE TABLE IrisIn ($columns)" -c "\\copy IrisIn FROM '$iris' CSV HEADER" >/dev/null ||
    fail "psql: iris not loaded"
  for style in POSTGRESQL STANDARD; do
    psql_run -c 'CREATE TABLE IrisOut (x int)' >/dev/null
    sql_file "$style"
    [ "$style" = STANDARD ] || head -1 POSTGRESQL.sql | grep -qx 'SET jit = off;' ||
      fail "POSTGRESQL.sql does not begin with SET jit = off;"
    psql_run -f "$style.sql" >psql.out 2>psql.err || { fail "psql refused $style.sql"; cat psql.err >&2; }
    [ -s psql.out ] && fail "psql $style.sql printed rows"
    psql_run -c 'SELECT species FROM irisout' >psql.out
    predicted "psql $style.sql" psql.out
    psql_run -c 'DROP TABLE irisout' >/dev/null
    sql_file "$style" --select-only
    psql_run -f "$style.sql" >psql.out 2>psql.err || { fail "psql refused the bare $style.sql"; cat psql.err >&2; }
    client_ran "psql bare $style.sql" psql.out
  done
fi

if [ -n "$MARIADB_PID" ]; then
  maria() { mariadb -h 127.0.0.1 -P "$MARIADB_PORT" -u root -N -B "$@"; }
  {
    echo "CREATE DATABASE vandrel_clients; USE vandrel_clients; CREATE TABLE IrisIn ($columns);"
    awk -F, 'NR > 1 { printf "INSERT INTO IrisIn VALUES (%s, %s, %s, %s, \047%s\047);\n", $1, $2, $3, $4, $5 }' "$iris"
    echo "CREATE TABLE IrisOut (x INT);"
  } | maria || fail "mariadb: iris not loaded"
  sql_file MYSQL
  maria vandrel_clients <MYSQL.sql >maria.out 2>maria.err || { fail "mariadb refused MYSQL.sql"; cat maria.err >&2; }
  [ -s maria.out ] && fail "mariadb MYSQL.sql printed rows"
  maria vandrel_clients -e "SELECT Species FROM IrisOut" >maria.out
  predicted "mariadb MYSQL.sql" maria.out
  sql_file MYSQL --select-only
  maria vandrel_clients <MYSQL.sql >maria.out 2>maria.err || { fail "mariadb refused the bare MYSQL.sql"; cat maria.err >&2; }
  client_ran "mariadb bare MYSQL.sql" maria.out

  # A statement over 16 MB: 32,000 rules of one range, 8 real outputs. The
  # program warns and writes it; MariaDB refuses it at its default
  # max_allowed_packet (16 MB) and runs it with 1 GB on server and client.
  awk 'BEGIN {
    print "rule:integer,variable:category,category:category,lower:real,upper:real,o1:real,o2:real,o3:real,o4:real,o5:real,o6:real,o7:real,o8:real"
    for (i = 0; i < 32000; i++) printf "%d,x,,%d,%d,%d.5,%d.25,%d.75,%d.125,%d.375,%d.625,%d.875,%d.0625\n", i + 1, i, i + 1, i, i, i, i, i, i, i, i
  }' >big.csv
  "$KVT" import big.csv big.kvt >/dev/null || fail "kvt import of big.csv failed"
  "$VANDREL" Scored "$PWD/big.kvt" BigOut big.sql user "" 0.0 0 MYSQL >/dev/null 2>big.warn ||
    fail "vandrel big.kvt failed"
  size=$(($(wc -c <big.sql) - $(head -2 big.sql | wc -c) - 2))
  [ "$size" -gt 16777216 ] || fail "big statement is only $size bytes"
  grep -q "max_allowed_packet" big.warn || fail "no max_allowed_packet warning for $size bytes"
  echo "CREATE TABLE Scored (x DOUBLE); INSERT INTO Scored VALUES (0.5), (17.5), (31999.5), (-1);" |
    maria vandrel_clients || fail "mariadb: Scored not made"
  if maria vandrel_clients <big.sql >big.out 2>big.err; then
    fail "a $size-byte statement ran at the default max_allowed_packet"
  fi
  if maria --max-allowed-packet=1G vandrel_clients <big.sql >big.out 2>big.err; then
    fail "the server's default max_allowed_packet let a $size-byte statement through"
  fi
  # The client says the server went away; the server says why.
  grep -q "max_allowed_packet" big.err "$DB_WORK/mariadb/server.log" ||
    { fail "refused, but not for max_allowed_packet"; cat big.err >&2; tail -3 "$DB_WORK/mariadb/server.log" >&2; }
  if restart_mariadb --max-allowed-packet=1G; then
    maria --max-allowed-packet=1G vandrel_clients <big.sql >big.out 2>big.err ||
      { fail "a $size-byte statement refused with --max-allowed-packet=1G"; head -c 500 big.err >&2; }
    maria vandrel_clients -e "SELECT * FROM BigOut" >big.out
    [ "$(grep -c . big.out)" = 4 ] || fail "big statement: $(grep -c . big.out) result lines for 4 rows"
    grep -q "^17.500000	17.250000	17.750000	17.125000	17.375000	17.625000	17.875000	17.062500$" big.out ||
      { fail "big statement: wrong predictions"; cat big.out >&2; }
  else
    fail "MariaDB could not be started again with --max-allowed-packet=1G"
  fi
fi

[ "$failures" -ne 0 ] && exit 1
if [ ${#unavailable[@]} -gt 0 ]; then
  missing "${unavailable[*]} could not be started (SQLite passed)"
fi
echo "databases: all checks passed"
exit 0
