#!/usr/bin/env bash
# The Windows programs: cross-builds Vandrel.exe, kvt.exe and the unit test
# programs with mingw-w64 (toolchain file cmake/mingw-w64-x86_64.cmake) and
# runs them under wine.
#
# The end-to-end cases run each command twice, with the POSIX program and
# with the Windows one, in fresh folders prepared alike. The POSIX outputs
# are tested byte for byte by tests/scripts; here the Windows outputs must
# be the same bytes, except that every line feed of standard output, the
# SQL file and the diagnostic log is CR LF there.
# Table files are binary and must be identical.
#
# Environment:
#   VANDREL_MINGW_BUILD  the cross build folder (default: build-mingw)
#   VANDREL_MINGW_BUILD_TYPE  its build type (default: Release)
#   VANDREL_WINDOWS_KEEP=1  keep the work folder (prefix, case folders)
#   VANDREL, KVT         the POSIX programs (default: build/tool/vandrel and
#                        build/kvt/kvt, built into build/ when missing)
# Exit status 0 when everything passed, 1 on a failure, 77 when the cross
# compiler or wine is missing.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
src=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

build=${VANDREL_MINGW_BUILD:-build-mingw}
case $build in /*) ;; *) build=$src/$build ;; esac

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      command -v "$name"
      return 0
    fi
    [ -x "/usr/lib/wine/$name" ] && { echo "/usr/lib/wine/$name"; return 0; }
  done
  return 1
}
wine=$(find_tool wine64 wine) || { echo "windows tests: skipped (no wine)"; exit 77; }
wineserver=$(find_tool wineserver) || { echo "windows tests: skipped (no wineserver)"; exit 77; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "windows tests: skipped (no x86_64-w64-mingw32-g++-posix)"; exit 77; }

# --- Build.
echo "== cross build in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${VANDREL_MINGW_BUILD_TYPE:-Release}" >/dev/null || exit 1
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
win_vandrel=$build/tool/Vandrel.exe
win_kvt=$build/kvt/kvt.exe

posix_vandrel=${VANDREL:-$src/build/tool/vandrel}
posix_kvt=${KVT:-$src/build/kvt/kvt}
if [ ! -x "$posix_vandrel" ] || [ ! -x "$posix_kvt" ]; then
  cmake -S . -B build >/dev/null && cmake --build build -j"$jobs" --target vandrel kvt >/dev/null || exit 1
  posix_vandrel=$src/build/tool/vandrel
  posix_kvt=$src/build/kvt/kvt
fi

# --- A throwaway wine prefix with one wineserver for the whole run.
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-windows.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No .NET or HTML engine; and no desktop process: without a display a
# message box then fails at once instead of waiting for one.
export WINEDLLOVERRIDES="mscoree,mshtml=;explorer.exe=d"
mkdir -p "$WINEPREFIX"
"$wineserver" -f -p >"$work/wineserver.log" 2>&1 &
server=$!
cleanup() {
  "$wineserver" -k >/dev/null 2>&1  # the wine processes of this prefix only
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  if [ "${VANDREL_WINDOWS_KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
timeout 300 "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
windows_dir=$WINEPREFIX/drive_c/windows
# Every Windows program runs with a time limit, so that a program waiting
# for something (a message box that found a display) fails instead of
# stalling the run.
wine_run() { timeout 300 "$wine" "$@"; }

failures=0
passed=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { passed=$((passed + 1)); }

# --- Unit test programs. Tests that stand on POSIX behaviour are left out
# here, each with its reason; they run in the POSIX builds.
declare -A excluded=(
  # These expect the POSIX fatal line "Kovrant: ..." on standard error; on
  # Windows the message goes to a message box (the "fatal" case below checks
  # it). One of them also expects a fatal end to remove the files of live
  # scratch pairs, which Windows refuses while the files are still open.
  [scratch_tests]='ScratchNamesDeathTest.*:VmemDeathTest.*'
  # These compare the SQL file with LF line ends; on Windows it has CR LF
  # (the end-to-end cases below check those bytes).
  [tool_tests]='ConvertTest.GuardWithApostropheReachesFileAndConsole:ConvertTest.MissingTargetOrResultGivesIrisNamesInMsForm:ConvertTest.NullPathsFallBackBesideTheWorkingDirectory'
)
echo "== unit tests under wine"
mkdir -p "$work/unit"
# run_unit EXE LOG FILTER: one test program, every test named in the log
# (standard output is unbuffered in the test programs on Windows, so a
# program that dies shows the test it died in). The emulator's own errors
# go to the log too.
run_unit() {
  (cd "$work/unit" && VANDREL_SOURCE_DIR=$src VANDREL_BINARY_DIR=$build WINEDEBUG=fixme-all,err+all \
    wine_run "$1" ${3:+--gtest_filter="-$3"}) >"$2" 2>&1
}
for exe in "$build"/tests/*_tests.exe; do
  [ -e "$exe" ] || continue
  name=$(basename "$exe" .exe)
  filter=${excluded[$name]:-}
  log=$work/unit/$name.log
  start=$SECONDS
  run_unit "$exe" "$log" "$filter"
  status=$?
  if [ $status -ne 0 ] && ! grep -a -q 'Running main()' "$log"; then
    # The program never reached its main (nothing of ours ran): the
    # emulator failed to start it. Say so, with the emulator's words, and
    # start it once more.
    echo "$name: did not start under wine (status $status); started again"
    tr -d '\r' <"$log" | tail -20
    run_unit "$exe" "$log" "$filter"
    status=$?
  fi
  summary=$(grep -a -E '^\[  (PASSED|FAILED)  \] [0-9]+ tests?' "$log" | tr -d '\r' | tr '\n' ' ')
  echo "$name: ${summary:-no summary} ($((SECONDS - start)) s)"
  if [ $status -ne 0 ]; then
    fail "$name under wine (status $status)"
    grep -a -E '^\[ +(RUN|FAILED) +\]' "$log" | tail -5 | tr -d '\r'
    tail -40 "$log" | tr -d '\r' >&2
  else
    pass
  fi
done

# --- End-to-end cases.
echo "== end-to-end cases under wine"
crlf() { perl -pe 's/\n/\r\n/g' "$1"; }

# same_text NAME POSIX_FILE WINDOWS_FILE: the Windows file is the POSIX one
# with CR LF line ends.
same_text() {
  if [ ! -e "$2" ] || [ ! -e "$3" ]; then
    fail "$1: missing $([ -e "$2" ] || echo "$2") $([ -e "$3" ] || echo "$3")"
  elif cmp -s <(crlf "$2") "$3"; then
    pass
  else
    fail "$1: $3 is not $2 with CR LF line ends"
    diff <(crlf "$2" | od -c) <(od -c "$3") | head -10 >&2
  fi
}

# same_bytes NAME POSIX_FILE WINDOWS_FILE
same_bytes() {
  if cmp -s "$2" "$3"; then
    pass
  else
    fail "$1: $3 differs from $2"
  fi
}

# run_both NAME PROGRAM SETUP ARGS...: runs PROGRAM (vandrel or kvt) in
# $work/p/NAME with the POSIX build and in $work/w/NAME with the Windows
# build, each folder first prepared by the shell function SETUP; compares
# the exit status, standard output and standard error. Afterwards $p and $w
# name the two folders. With system_reason set, the system's reason of a
# failed open may differ.
run_both() {
  local name=$1 program=$2 setup=$3
  shift 3
  p=$work/p/$name
  w=$work/w/$name
  mkdir -p "$p" "$w"
  (cd "$p" && $setup) && (cd "$w" && $setup) || { fail "$name: setup"; return; }
  local posix_exe=$posix_vandrel windows_exe=$win_vandrel
  if [ "$program" = kvt ]; then
    posix_exe=$posix_kvt
    windows_exe=$win_kvt
  fi
  (cd "$p" && "$posix_exe" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
  (cd "$w" && wine_run "$windows_exe" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
  if [ -n "${system_reason:-}" ]; then
    # The system's reason for a failed open is in each system's own words:
    # the rest of the line must agree.
    sed -i 's/^\(can.t open file ".*"\) (.*)\(\r\?\)$/\1 (reason)\2/' "$p/stdout.txt" "$w/stdout.txt"
  fi
  if [ "$(cat "$p/status.txt")" = "$(cat "$w/status.txt")" ]; then
    pass
  else
    fail "$name: exit status $(cat "$w/status.txt"), POSIX $(cat "$p/status.txt")"
  fi
  same_text "$name (stdout)" "$p/stdout.txt" "$w/stdout.txt"
  same_text "$name (stderr)" "$p/stderr.txt" "$w/stderr.txt"
}

rules=$src/examples/iris_rules.kvt

# Setups (run inside the case folder).
user_folder() { mkdir -p user; }
sql_beside() { mkdir -p user && printf 'earlier\n' >kept.sql && printf 'not a table file\n' >damaged.kvt; }
# The iris rules in column-major layout: the same header and names, no
# marker, the cells column by column, the same category section.
column_major() {
  mkdir -p user
  python3 - "$rules" rules.kvt <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
columns, rows = struct.unpack_from('<ii', data, 0)
types = struct.unpack_from('<%di' % columns, data, 8)
at = 8 + 4 * columns
for _ in range(columns):
    at = data.index(b'\n', at) + 1
head = data[:at]
assert data[at:at + 16] == b'kvr2005rowformat'
at += 16
widths = [8 if t == 3 else 4 for t in types]
width = sum(widths)
body = data[at:at + rows * width]
blocks = []
for j in range(columns):
    offset = sum(widths[:j])
    blocks.append(b''.join(body[i * width + offset:i * width + offset + widths[j]] for i in range(rows)))
open(sys.argv[2], 'wb').write(head + b''.join(blocks) + data[at + rows * width:])
PY
}

# Usage text and the messages of the vandrel command.
run_both usage vandrel true
run_both usage-four-arguments vandrel true IrisIn "$rules" IrisOut kept.sql
run_both missing-table-file vandrel user_folder IrisIn missing.kvt IrisOut out.sql user
run_both missing-user-folder vandrel true IrisIn "$rules" IrisOut out.sql missing-user
run_both damaged-table-file vandrel sql_beside IrisIn damaged.kvt IrisOut kept.sql user
same_bytes "damaged table file leaves the SQL file" "$p/kept.sql" "$w/kept.sql"
system_reason=1 run_both sql-folder-missing vandrel user_folder IrisIn "$rules" IrisOut missing/out.sql user
[ ! -e "$w/missing" ] || fail "sql-folder-missing: folder made"
run_both user-folder-is-a-file vandrel sql_beside IrisIn "$rules" IrisOut kept.sql damaged.kvt

# The iris sample: console and SQL file, the scratch folder left empty.
run_both iris vandrel user_folder IrisIn "$rules" IrisOut iris.sql user
same_text "iris (SQL file)" "$p/iris.sql" "$w/iris.sql"
if grep -q "FROM IrisIn;" "$w/iris.sql" && perl -ne 'exit 1 if /(?<!\r)\n/' "$w/iris.sql"; then
  pass
else
  fail "iris: SQL file is not the statement with CR LF line ends"
fi
[ -z "$(ls -A "$w/user/temp/ds")" ] && pass || fail "iris: scratch files left: $(ls "$w/user/temp/ds")"
run_both fills vandrel user_folder IrisIn "$rules" IrisOut fills.sql user "N/A" -1.5 -9
same_text "fills (SQL file)" "$p/fills.sql" "$w/fills.sql"
run_both oracle vandrel user_folder IrisIn "$rules" IrisOut oracle.sql user "" 0.0 0 ORACLE
same_text "oracle (SQL file)" "$p/oracle.sql" "$w/oracle.sql"

# A user folder deeper than MAX_PATH characters, named relative to the
# working folder.
deep=user
while [ ${#deep} -lt 300 ]; do deep=$deep/folder-of-a-deep-tree; done
deep_folder() { mkdir -p "$deep"; }
run_both deep-user-folder vandrel deep_folder IrisIn "$rules" IrisOut "$deep/deep.sql" "$deep"
same_text "deep user folder (SQL file)" "$p/$deep/deep.sql" "$w/$deep/deep.sql"
[ -d "$w/$deep/temp/ds" ] && [ -z "$(ls -A "$w/$deep/temp/ds")" ] && pass ||
  fail "deep user folder: scratch folder not made, or files left in it"

# A column-major rule table: converted, and the file rewritten in row-major
# layout (binary: the very bytes of the row-major file).
run_both column-major vandrel column_major IrisIn rules.kvt IrisOut iris.sql user
same_text "column-major (SQL file)" "$p/iris.sql" "$w/iris.sql"
same_bytes "column-major file rewritten" "$p/rules.kvt" "$w/rules.kvt"
same_bytes "column-major file rewritten as the row-major one" "$rules" "$w/rules.kvt"

# kvt: import, dump, info and convert.
export ROOTDIR
ROOTDIR=$work/kvt-root
mkdir -p "$ROOTDIR/temp/ds"
run_both kvt-import kvt true import "$src/examples/iris_rules.csv" rules.kvt
same_bytes "kvt import" "$rules" "$w/rules.kvt"
run_both kvt-dump kvt true dump "$rules"
run_both kvt-info kvt true info "$rules"
run_both kvt-convert kvt column_major convert rules.kvt
same_bytes "kvt convert" "$rules" "$w/rules.kvt"
run_both kvt-help kvt true --help
unset ROOTDIR

# The diagnostic log: the settings file names it; the lines are the same
# apart from their time stamps. The Windows build finds kovrant.ini in the
# Windows folder (the profile functions' place for a bare name), the POSIX
# build in the user folder.
log_settings() {
  mkdir -p user
  local log=$PWD/diag.log
  if [ "$PWD" = "$w" ]; then
    printf '[script]\r\ndebug_msg_path=Z:%s\r\n' "${log//\//\\}" >"$windows_dir/kovrant.ini"
  else
    printf '[script]\ndebug_msg_path=%s\n' "$log" >user/kovrant.ini
  fi
}
run_both diagnostic-log vandrel log_settings IrisIn "$rules" IrisOut iris.sql user
rm -f "$windows_dir/kovrant.ini"
stamp='s/^<[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]{4}>/<time>/'
if [ -s "$w/diag.log" ]; then
  sed -E "$stamp" "$p/diag.log" >"$p/diag.masked"
  sed -E "$stamp" "$w/diag.log" >"$w/diag.masked"
  same_text "diagnostic log" "$p/diag.masked" "$w/diag.masked"
  grep -q '^<time>DataSheet::DataSheet::newDataSheetCntMax=1' "$w/diag.masked" && pass ||
    fail "diagnostic log: no time-stamped first line"
else
  fail "diagnostic log: not written"
fi

# A fatal message: the scratch folder is one where no file can be made.
# The message goes to a message box (MessageBoxA, caption "Kovrant", MB_OK,
# no owner), which returns at once without a display; the process ends with
# status 1 and prints nothing. Wine's relay trace of user32.MessageBoxA shows
# the call; the POSIX build writes the same text on standard error.
unwritable_scratch() { mkdir -p user/temp && ln -s /proc/self user/temp/ds; }
"$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d user32.MessageBoxA /f >/dev/null 2>&1
p=$work/p/fatal
w=$work/w/fatal
mkdir -p "$p" "$w"
(cd "$p" && unwritable_scratch && "$posix_vandrel" IrisIn "$rules" IrisOut iris.sql user >stdout.txt 2>stderr.txt; echo $? >status.txt)
(cd "$w" && unwritable_scratch && WINEDEBUG=-all,+relay wine_run "$win_vandrel" IrisIn "$rules" IrisOut iris.sql user >stdout.txt 2>relay.txt; echo $? >status.txt)
[ "$(cat "$p/status.txt")" = 1 ] && [ "$(cat "$w/status.txt")" = 1 ] && pass ||
  fail "fatal: exit status $(cat "$w/status.txt"), POSIX $(cat "$p/status.txt")"
[ ! -s "$w/stdout.txt" ] && pass || fail "fatal: something printed: $(head -c 200 "$w/stdout.txt")"
# Anything on standard error besides wine's own trace lines?
grep -a -v -E '^[0-9a-f]{4}:' "$w/relay.txt" >"$w/stderr.txt"
[ ! -s "$w/stderr.txt" ] && pass || fail "fatal: standard error: $(head -c 200 "$w/stderr.txt")"
# The message as the trace writes a text: printable ASCII as it is, other
# bytes as \xNN; compared up to the error number, which the systems may
# give differently.
message=$(perl -ne 'chomp; s/^Kovrant: //; s/\(\d+\)\.$//;
  s/([\\"])/\\$1/g; s/([^\x20-\x7e])/sprintf("\\x%02x", ord $1)/ge; print' "$p/stderr.txt")
calls=$(grep -a -c -F 'Call user32.MessageBoxA(' "$w/relay.txt")
call=$(grep -a -F 'Call user32.MessageBoxA(' "$w/relay.txt" | head -1)
if [ "$calls" = 1 ] && [ -n "$message" ] &&
  [[ $call == *"Call user32.MessageBoxA(00000000,"*" \"$message("*").\","*" \"Kovrant\",00000000)"* ]]; then
  pass
else
  fail "fatal: no MessageBoxA(no owner, the message, \"Kovrant\", MB_OK): $calls call(s): $call; want \"$message(...)\""
fi
"$wine" reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1

# --- The zip of the Windows programs, made by cpack from the cross build.
echo "== zip of the Windows programs"
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=vandrel-$version-windows-x86_64
if cpack -G ZIP -B "$work/zip" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  listing=$(cmake -E tar tf "$work/zip/$package.zip" 2>&1)
  for f in bin/Vandrel.exe bin/kvt.exe; do
    grep -qx "$package/$f" <<<"$listing" && pass || fail "zip: $package/$f missing: $listing"
  done
  # The zipped program is the built one, runnable as it is.
  mkdir -p "$work/unzipped" && (cd "$work/unzipped" && cmake -E tar xf "$work/zip/$package.zip")
  out=$(wine_run "$work/unzipped/$package/bin/Vandrel.exe" --version | tr -d '\r')
  [ "$out" = "vandrel $version" ] && pass || fail "zipped Vandrel.exe --version: $out"
else
  fail "cpack -G ZIP: $(tail -5 "$work/cpack.log")"
fi

echo "windows: $passed passed, $failures failed"
[ $failures -eq 0 ]
