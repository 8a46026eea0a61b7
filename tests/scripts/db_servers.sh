# Starts throwaway PostgreSQL and MariaDB servers for the database tests:
# each in its own folder under $DB_WORK, listening on 127.0.0.1 only, on a
# free port, with its unix socket inside that folder. Sourced by the tests.
#
#   start_postgres  -> PG_PORT, PG_SOCKET_DIR; PG_PID is the server's pid
#   start_mariadb   -> MARIADB_PORT, MARIADB_SOCKET; MARIADB_PID
#   start_clickhouse -> CLICKHOUSE_PORT (native protocol); CLICKHOUSE_PID. The
#                   server's config names a cluster "vandrel_shards" of two
#                   shards, both this server, one database each (shard1,
#                   shard2), reached over the network even though local
#   restart_mariadb ARGS...  the same MariaDB server (same data, same port)
#                   started again with extra server options
#   stop_db_servers    ends exactly the servers started here, by their pid
#
# A start function returns non-zero (with the reason on stderr) when its
# server cannot be had on this machine.

PG_PID=""
MARIADB_PID=""
CLICKHOUSE_PID=""

# server_ready PID CHECK...: waits up to 30 s for the server of PID to
# answer CHECK (a command); true once it does, false (the server stopped)
# if it ends first or never answers.
server_ready() {
  local pid=$1 i
  shift
  for i in $(seq 1 300); do
    "$@" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}

# port_answers PORT: something listens on 127.0.0.1:PORT.
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# clickhouse_answers: the server on CLICKHOUSE_PORT runs a query.
clickhouse_answers() { clickhouse-client --host 127.0.0.1 --port "$CLICKHOUSE_PORT" -q "SELECT 1" >/dev/null 2>&1; }

# A port nobody listens on yet (checked by a connection attempt).
free_port() {
  local port tries=0
  while [ $tries -lt 200 ]; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    if ! port_answers "$port"; then
      echo "$port"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}

# Runs a command as the postgres system user when we are root (the server
# refuses to run as root), else as ourselves. exec keeps the pid.
as_postgres() {
  if [ "$(id -u)" = 0 ]; then
    exec setpriv --reuid=postgres --regid=postgres --init-groups -- "$@"
  else
    exec "$@"
  fi
}

pg_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && [ -x "$d/postgres" ] && { echo "$d"; return 0; }
  done
  command -v initdb >/dev/null && command -v postgres >/dev/null &&
    { dirname "$(command -v initdb)"; return 0; }
  return 1
}

start_postgres() {
  local bin dir
  bin=$(pg_bindir) || { echo "PostgreSQL server programs not found" >&2; return 1; }
  if [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "no postgres system user to run the server as" >&2; return 1
  fi
  dir="$DB_WORK/pg"
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  ( as_postgres "$bin/initdb" -D "$dir/data" -E UTF8 --locale=C -A trust -U postgres ) \
    >"$dir/initdb.log" 2>&1 || { echo "initdb failed:" >&2; tail -5 "$dir/initdb.log" >&2; return 1; }
  local attempt
  for attempt in 1 2 3; do
    PG_PORT=$(free_port) || return 1
    ( as_postgres "$bin/postgres" -D "$dir/data" -p "$PG_PORT" -k "$dir" \
        -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off \
        -c full_page_writes=off -c shared_buffers=16MB ) >"$dir/server.log" 2>&1 &
    PG_PID=$!
    PG_SOCKET_DIR=$dir
    if server_ready "$PG_PID" "$bin/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT" -U postgres; then
      export PG_PORT PG_SOCKET_DIR
      return 0
    fi
    PG_PID=""
  done
  echo "PostgreSQL did not start:" >&2; tail -5 "$dir/server.log" >&2
  return 1
}

start_mariadb() {
  local server install dir
  server=$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null) ||
    { echo "mariadbd not found" >&2; return 1; }
  install=$(command -v mariadb-install-db) || { echo "mariadb-install-db not found" >&2; return 1; }
  dir="$DB_WORK/mariadb"
  mkdir -p "$dir"
  local as_root=()
  [ "$(id -u)" = 0 ] && as_root=(--user=root)
  "$install" --no-defaults "${as_root[@]}" --datadir="$dir/data" --skip-test-db \
    --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 ||
    { echo "mariadb-install-db failed:" >&2; tail -5 "$dir/install.log" >&2; return 1; }
  local attempt
  for attempt in 1 2 3; do
    MARIADB_PORT=$(free_port) || return 1
    launch_mariadb && return 0
  done
  echo "MariaDB did not start:" >&2; tail -5 "$dir/server.log" >&2
  return 1
}

# Starts mariadbd on the data folder and MARIADB_PORT, with extra options.
launch_mariadb() {
  local server dir="$DB_WORK/mariadb"
  server=$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null) || return 1
  local as_root=()
  [ "$(id -u)" = 0 ] && as_root=(--user=root)
  MARIADB_SOCKET="$dir/mysqld.sock"
  "$server" --no-defaults "${as_root[@]}" --datadir="$dir/data" --socket="$MARIADB_SOCKET" \
    --port="$MARIADB_PORT" --bind-address=127.0.0.1 --skip-grant-tables --skip-name-resolve \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/server.log" --skip-log-bin \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
    --character-set-server=utf8mb4 "$@" >/dev/null 2>&1 &
  MARIADB_PID=$!
  if server_ready "$MARIADB_PID" port_answers "$MARIADB_PORT"; then
    export MARIADB_PORT MARIADB_SOCKET
    return 0
  fi
  MARIADB_PID=""
  return 1
}

# The server's config: its own folders under $1, 127.0.0.1 only, the native
# port $2 and HTTP port $3; shards reached over the network (not read in
# place) so each takes its own default database.
clickhouse_config() {
  local dir=$1 port=$2 http=$3
  cat >"$dir/config.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>$dir/server.log</log><errorlog>$dir/server.err.log</errorlog></logger>
  <listen_host>127.0.0.1</listen_host>
  <tcp_port>$port</tcp_port>
  <http_port>$http</http_port>
  <path>$dir/data/</path>
  <tmp_path>$dir/tmp/</tmp_path>
  <user_files_path>$dir/user_files/</user_files_path>
  <format_schema_path>$dir/format_schemas/</format_schema_path>
  <users_config>$dir/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <mark_cache_size>5368709</mark_cache_size>
  <remote_servers>
    <vandrel_shards>
      <shard><replica><host>127.0.0.1</host><port>$port</port><default_database>shard1</default_database></replica></shard>
      <shard><replica><host>127.0.0.1</host><port>$port</port><default_database>shard2</default_database></replica></shard>
    </vandrel_shards>
  </remote_servers>
</yandex>
XML
  cat >"$dir/users.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <profiles><default><prefer_localhost_replica>0</prefer_localhost_replica></default></profiles>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></default></users>
  <quotas><default></default></quotas>
</yandex>
XML
}

start_clickhouse() {
  local server dir
  server=$(command -v clickhouse-server || ls /usr/sbin/clickhouse-server 2>/dev/null) ||
    { echo "clickhouse-server not found" >&2; return 1; }
  command -v clickhouse-client >/dev/null || { echo "clickhouse-client not found" >&2; return 1; }
  dir="$DB_WORK/clickhouse"
  local attempt http i
  for attempt in 1 2 3; do
    rm -rf "$dir"
    mkdir -p "$dir/data" "$dir/tmp" "$dir/user_files" "$dir/format_schemas"
    CLICKHOUSE_PORT=$(free_port) || return 1
    http=$(free_port) || return 1
    [ "$http" = "$CLICKHOUSE_PORT" ] && continue
    clickhouse_config "$dir" "$CLICKHOUSE_PORT" "$http"
    ( cd "$dir" && exec "$server" --config-file="$dir/config.xml" ) >"$dir/console.log" 2>&1 &
    CLICKHOUSE_PID=$!
    if server_ready "$CLICKHOUSE_PID" clickhouse_answers; then
      export CLICKHOUSE_PORT
      return 0
    fi
    CLICKHOUSE_PID=""
  done
  echo "ClickHouse did not start:" >&2; tail -5 "$dir/console.log" "$dir/server.err.log" >&2 2>/dev/null
  return 1
}

restart_mariadb() {
  if [ -n "$MARIADB_PID" ]; then
    kill "$MARIADB_PID" 2>/dev/null
    wait "$MARIADB_PID" 2>/dev/null
    MARIADB_PID=""
  fi
  launch_mariadb "$@" && return 0
  echo "MariaDB did not start again:" >&2; tail -5 "$DB_WORK/mariadb/server.log" >&2
  return 1
}

stop_db_servers() {
  local pid
  for pid in $PG_PID $MARIADB_PID $CLICKHOUSE_PID; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $PG_PID $MARIADB_PID $CLICKHOUSE_PID; do
    wait "$pid" 2>/dev/null || true
  done
  PG_PID=""
  MARIADB_PID=""
  CLICKHOUSE_PID=""
}
