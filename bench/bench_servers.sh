# Sourced by the scoring benchmarks' scripts, with BUILD_DIR as $1 and the
# benchmark program's name in $bench_program: checks the program is built,
# makes the scratch folder DB_WORK (with DB_WORK/bench for the program's
# files), loads the server starters of tests/scripts/db_servers.sh and stops
# every server started and removes the folder when the script ends.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: $(basename "$0") BUILD_DIR}
program="$build/bench/$bench_program"
[ -x "$program" ] || { echo "build the $bench_program target first" >&2; exit 1; }

DB_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-bench-XXXXXX")
chmod 755 "$DB_WORK"
mkdir -p "$DB_WORK/bench"
source "$here/../tests/scripts/db_servers.sh"
cleanup() {
  stop_db_servers
  rm -rf "$DB_WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
