#!/usr/bin/env bash
# Interrupted runs: SIGTERM, SIGINT and SIGHUP sent to the vandrel program
# at several moments of a large conversion (loading, generating, writing the
# SQL file, showing the statement). Each run either ends with 128 + the
# signal number, leaving no scratch file or new file behind and the SQL file
# either as it was or, when the signal came while the console was shown,
# already replaced by the whole new one; or it had already finished and
# wrote the whole statement.
set -uo pipefail
export LC_ALL=C

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${KVT:?KVT must name the kvt program}"

work=$(mktemp -d "${TMPDIR:-/tmp}/interrupt-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

mkdir -p user/temp/ds out
# A rule table of 300,000 rules, each of two range rows, with two outputs:
# its statement has some hundred megabytes.
awk 'BEGIN {
  print "rule:integer,variable:category,category:category,lower:real,upper:real,y:category,p:real"
  for (r = 0; r < 300000; r++) {
    printf "%d,x,,%d.5,%d.5,class%d,0.%d\n", r, r, r + 1, r % 7, r
    printf "%d,z,,-inf,%d.25,class%d,0.%d\n", r, r, r % 7, r
  }
}' >big.csv
ROOTDIR="$work/user" "$KVT" import big.csv big.kvt >/dev/null || fail "import of the large table"

# One whole run gives the time scale; the signals go at fractions of it,
# from the load to the writing of the SQL file.
start=$(date +%s%N)
"$VANDREL" IrisIn big.kvt IrisOut out/whole.sql user >/dev/null 2>&1 || fail "uninterrupted run"
took=$(( ($(date +%s%N) - start) / 1000000 ))
mv out/whole.sql whole.sql
# signal_run SIG:PERCENT TOOK CMD...: runs CMD in the background (stdout
# dropped, stderr in err.txt), sends it SIG after PERCENT of TOOK ms and
# waits for it; sets delay, status and number (the signal's).
signal_run() {
  local sig=${1%%:*} percent=${1#*:} took=$2 pid
  shift 2
  delay=$(awk -v t="$took" -v p="$percent" 'BEGIN { printf "%.3f", t * p / 100000 }')
  # A job started in the background by a script ignores SIGINT; the run
  # gets the default back so that it sees the signal as a user's Ctrl+C.
  env --default-signal=INT "$@" >/dev/null 2>err.txt &
  pid=$!
  sleep "$delay"
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  number=$(kill -l "$sig")
}

cases="TERM:3 INT:10 HUP:20 TERM:35 INT:50 HUP:65 TERM:80 INT:90 TERM:97"
interrupted=0
for c in $cases; do
  printf 'earlier\n' >out/out.sql
  signal_run "$c" "$took" "$VANDREL" IrisIn big.kvt IrisOut out/out.sql user
  if [ "$status" -eq $((128 + number)) ]; then
    interrupted=$((interrupted + 1))
    [ "$(cat out/out.sql)" = earlier ] || cmp -s out/out.sql whole.sql ||
      fail "$c: the SQL file is neither the earlier one nor the whole new one"
  elif [ "$status" -eq 0 ]; then
    head -c 3 out/out.sql | grep -q '^IF ' || fail "$c: finished run without its SQL file"
  else
    fail "$c (${delay} s): exit status $status: $(cat err.txt)"
  fi
  left=$(find out -mindepth 1 ! -name out.sql)
  [ -z "$left" ] || fail "$c: new file left behind: $left"
  left=$(find user/temp/ds -mindepth 1)
  [ -z "$left" ] || fail "$c: scratch files left behind: $left"
  rm -f user/temp/ds/*
  find out -mindepth 1 ! -name out.sql -delete
done
echo "$interrupted of 9 runs interrupted (a whole run took $took ms)"
[ "$interrupted" -ge 3 ] || fail "only $interrupted run(s) were interrupted; the table is too small for this machine"

# kvt without ROOTDIR: an interrupted run takes its private scratch folder
# with it.
mkdir -p tmp
start=$(date +%s%N)
TMPDIR="$work/tmp" env -u ROOTDIR "$KVT" dump big.kvt >/dev/null || fail "uninterrupted kvt dump"
took=$(( ($(date +%s%N) - start) / 1000000 ))
for c in TERM:20 HUP:50 INT:80; do
  signal_run "$c" "$took" env -u ROOTDIR TMPDIR="$work/tmp" "$KVT" dump big.kvt
  [ "$status" -eq 0 ] || [ "$status" -eq $((128 + number)) ] || fail "kvt $c: exit status $status: $(cat err.txt)"
  left=$(find tmp -mindepth 1)
  [ -z "$left" ] || fail "kvt $c: private scratch folder left behind: $left"
  rm -rf tmp/*
done

finish_checks "interrupt"
