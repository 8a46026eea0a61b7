#!/usr/bin/env bash
# The console of vandrel and kvt: Shift-JIS texts shown as UTF-8 on a UTF-8
# terminal or when VANDREL_CONSOLE=utf-8, the same bytes as ever in a file or
# a pipe, the SQL file never converted; a console that cannot take the text
# (a full disk, a closed pipe) ends the run with status 1 and a message on
# standard error, after the SQL file is complete; --version of both.
set -uo pipefail
export LC_ALL=C
unset VANDREL_CONSOLE

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${KVT:?KVT must name the kvt program}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
rules="$VANDREL_SOURCE_DIR/examples/iris_rules.kvt"

source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p user

utf8() { iconv -f CP932 -t UTF-8 "$1"; }

# A rule table whose names and values are Japanese (Shift-JIS in the file).
printf '%s\n' \
  'rule:integer,variable:category,category:category,lower:real,upper:real,品種:category' \
  '1,花弁長,,-inf,2.45,ヒオウギ' \
  '2,花弁長,,2.45,inf,その他' | iconv -f UTF-8 -t CP932 >japanese.csv
"$KVT" import japanese.csv japanese.kvt || fail "kvt import of the Japanese rule table"

# --- Converted when asked, unchanged otherwise: each command once plain
# and once with VANDREL_CONSOLE=utf-8; the converted output must be the
# plain one read as Shift-JIS.
while IFS='|' read -r name args; do
  eval "set -- $args"
  "$@" >plain.out 2>plain.err
  plain_status=$?
  VANDREL_CONSOLE=cp932 "$@" >forced.out 2>forced.err
  VANDREL_CONSOLE=utf-8 "$@" >shown.out 2>shown.err
  shown_status=$?
  [ "$plain_status" = "$shown_status" ] || fail "$name: status $shown_status when converted, $plain_status plain"
  same_bytes "$name (cp932 forced, output)" plain.out forced.out
  same_bytes "$name (cp932 forced, errors)" plain.err forced.err
  utf8 plain.out >want.out || fail "$name: plain output is not Shift-JIS"
  utf8 plain.err >want.err || fail "$name: plain errors are not Shift-JIS"
  same_bytes "$name (converted output)" want.out shown.out
  same_bytes "$name (converted errors)" want.err shown.err
done <<'CASES'
usage text|"$VANDREL"
help|"$VANDREL" --help
unknown option|"$VANDREL" --colour IrisIn "$rules" IrisOut out.sql user
missing table file|"$VANDREL" IrisIn missing.kvt IrisOut out.sql user
Japanese statement|"$VANDREL" IrisIn japanese.kvt IrisOut out.sql user
Japanese statement, ORACLE|"$VANDREL" IrisIn japanese.kvt IrisOut out.sql user "" 0.0 0 ORACLE
kvt info|"$KVT" info japanese.kvt
kvt dump|"$KVT" dump japanese.kvt
CASES
VANDREL_CONSOLE=utf-8 "$VANDREL" IrisIn japanese.kvt IrisOut out.sql user >shown.out
grep -q "then 'ヒオウギ'" shown.out || fail "converted statement lacks its Japanese value"

# The SQL file is never converted.
"$VANDREL" IrisIn japanese.kvt IrisOut plain.sql user >/dev/null
VANDREL_CONSOLE=utf-8 "$VANDREL" IrisIn japanese.kvt IrisOut shown.sql user >/dev/null
same_bytes "SQL file written while the console converts" plain.sql shown.sql
grep -q "$(printf 'then \x27')$(printf '\x83q\x83I\x83E\x83M')" plain.sql || fail "SQL file lost its Shift-JIS value"

# --- The statement reaches standard output whole wherever that goes: a
# file, a file opened for appending, a pipe (each takes the SQL file's
# bytes its own way; a terminal is tried below).
"$VANDREL" IrisIn "$rules" IrisOut out.sql user >to-file.out || fail "iris sample run to a file"
grep -q "^------------- Select" to-file.out || fail "iris sample run shows no statement"
printf 'before\n' >appended.out
"$VANDREL" IrisIn "$rules" IrisOut out.sql user >>appended.out || fail "iris sample run appended to a file"
{ printf 'before\n'; cat to-file.out; } >want-appended.out
same_bytes "statement appended to a file" want-appended.out appended.out
"$VANDREL" IrisIn "$rules" IrisOut out.sql user | cat >piped.out
same_bytes "statement through a pipe" to-file.out piped.out

# --- A terminal decides by the locale's character set. `script` gives the
# programs a terminal (its line ends come back as CR LF).
if command -v script >/dev/null; then
  "$VANDREL" IrisIn missing.kvt IrisOut out.sql user >plain.out
  utf8 plain.out >want.out
  while IFS='|' read -r name environment want; do
    script -qec "env -u LC_ALL -u LC_CTYPE $environment '$VANDREL' IrisIn missing.kvt IrisOut out.sql user" /dev/null </dev/null |
      tr -d '\r' >tty.out
    same_bytes "terminal, $name" "$want" tty.out
  done <<'CASES'
UTF-8 locale|LANG=C.UTF-8|want.out
UTF-8 locale named but not installed|LANG=ja_JP.UTF-8|want.out
LC_ALL before LANG|LC_ALL=C LANG=C.UTF-8|plain.out
ASCII locale|LANG=C|plain.out
UTF-8 locale, cp932 forced|LANG=C.UTF-8 VANDREL_CONSOLE=cp932|plain.out
CASES
  # Standard output to a file, standard error on the terminal: each stream
  # is judged by itself.
  script -qec "env -u LC_ALL LANG=C.UTF-8 '$VANDREL' --colour 2>&1 >/dev/null" /dev/null | tr -d '\r' >tty.err
  "$VANDREL" --colour 2>plain.err
  utf8 plain.err >want.err
  same_bytes "terminal on standard error only" want.err tty.err
  script -qec "env -u LC_ALL LANG=C.UTF-8 '$VANDREL' IrisIn missing.kvt IrisOut out.sql user >file.out" /dev/null >/dev/null
  same_bytes "file beside a terminal" plain.out file.out
  script -qec "env -u LC_ALL LANG=C '$VANDREL' IrisIn '$rules' IrisOut out.sql user" /dev/null </dev/null |
    tr -d '\r' >tty.out
  same_bytes "statement on a terminal" to-file.out tty.out
else
  echo "script is missing: terminal cases skipped"
fi

# --- A console that cannot take the text. The SQL file is written first
# and stays; the message goes to standard error (Shift-JIS: a file here).
"$VANDREL" IrisIn "$rules" IrisOut expected.sql user >/dev/null || fail "iris sample run"
printf '\x95W\x8F\x80\x8Fo\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81B\n' >console-failed.txt
utf8 console-failed.txt | grep -qx '標準出力に書き込めませんでした。' || fail "message text"
# closed_pipe CMD...: runs CMD with standard output on a pipe whose reader
# is already gone.
closed_pipe() { perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV or die' "$@"; }
for how in "full disk" "closed pipe"; do
  rm -f out.sql
  if [ "$how" = "full disk" ]; then
    "$VANDREL" IrisIn "$rules" IrisOut out.sql user >/dev/full 2>err.txt
  else
    closed_pipe "$VANDREL" IrisIn "$rules" IrisOut out.sql user 2>err.txt
  fi
  status=$?
  [ "$status" = 1 ] || fail "vandrel, $how: exit status $status"
  same_bytes "vandrel, $how: message" console-failed.txt err.txt
  same_bytes "vandrel, $how: SQL file" expected.sql out.sql
  [ -z "$(ls -A user/temp/ds)" ] || fail "vandrel, $how: scratch files left"

  for args in "--help" "--version" "info $rules" "dump $rules" "convert $rules"; do
    if [ "$how" = "full disk" ]; then
      "$KVT" $args >/dev/full 2>err.txt
    else
      closed_pipe "$KVT" $args 2>err.txt
    fi
    status=$?
    [ "$status" = 1 ] || fail "kvt $args, $how: exit status $status"
    [ "$(cat err.txt)" = "kvt: cannot write the standard output" ] || fail "kvt $args, $how: $(cat err.txt)"
  done
done
# Failures keep their own status and still say that the console failed.
while IFS='|' read -r name wanted args; do
  eval "set -- $args"
  "$VANDREL" "$@" >/dev/full 2>err.txt
  status=$?
  [ "$status" = "$wanted" ] || fail "$name to a full disk: exit status $status, expected $wanted"
  same_bytes "$name to a full disk: message" console-failed.txt err.txt
done <<'CASES'
usage text|2|
help|1|--help
missing table file|1|IrisIn missing.kvt IrisOut out.sql user
CASES

# --- Versions: the CMake project's.
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' "$VANDREL_SOURCE_DIR/CMakeLists.txt")
[ "$("$VANDREL" --version)" = "vandrel $version" ] || fail "vandrel --version: $("$VANDREL" --version)"
[ "$("$KVT" --version)" = "kvt $version" ] || fail "kvt --version: $("$KVT" --version)"

finish_checks "console"
