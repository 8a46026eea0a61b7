#!/usr/bin/env bash
# The vandrel program end to end: the iris sample converted byte for byte
# (console and SQL file), the exit status of each outcome, and what is left
# on disk when a run fails.
set -uo pipefail
export LC_ALL=C

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
rules="$VANDREL_SOURCE_DIR/examples/iris_rules.kvt"

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

# expect_status NAME WANTED ACTUAL
expect_status() {
  [ "$2" = "$3" ] || fail "$1: exit status $3, expected $2"
}

# The statement of the iris sample (four leaves of the tree, a species and
# three class probabilities), in the MS form.
cat >statement.txt <<'SQL'
SELECT
      Species = CASE
      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then 'setosa'
      when (Petal_Length > 2.450000 and Petal_Length <= 4.950000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then 'versicolor'
      when (Petal_Length > 4.950000 and Petal_Length <= 1000000000000000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then 'virginica'
      when (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) and (Petal_Width > 1.750000 and Petal_Width <= 1000000000000000) then 'virginica'
      ELSE ''
  END

  , Prob_setosa = CASE
      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then  1.000000 
      when (Petal_Length > 2.450000 and Petal_Length <= 4.950000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.000000 
      when (Petal_Length > 4.950000 and Petal_Length <= 1000000000000000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.000000 
      when (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) and (Petal_Width > 1.750000 and Petal_Width <= 1000000000000000) then  0.000000 
      ELSE 0.0
  END

  , Prob_versicolor = CASE
      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then  0.000000 
      when (Petal_Length > 2.450000 and Petal_Length <= 4.950000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.979167 
      when (Petal_Length > 4.950000 and Petal_Length <= 1000000000000000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.333333 
      when (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) and (Petal_Width > 1.750000 and Petal_Width <= 1000000000000000) then  0.021739130434782608 
      ELSE 0.0
  END

  , Prob_virginica = CASE
      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then  0.000000 
      when (Petal_Length > 2.450000 and Petal_Length <= 4.950000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.020833333333333332 
      when (Petal_Length > 4.950000 and Petal_Length <= 1000000000000000) and (Petal_Width > -1000000000000000 and Petal_Width <= 1.750000) then  0.666667 
      when (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) and (Petal_Width > 1.750000 and Petal_Width <= 1000000000000000) then  0.978261 
      ELSE 0.0
  END

INTO IrisOut

FROM IrisIn;
SQL
guard="IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;"
{ printf '%s\n\n' "$guard"; cat statement.txt; printf '\n\n'; } >expected.sql
{
  printf '\n\n------------- drop table ----------------------\n\n%s\n' "$guard"
  printf '\n\n------------- Select ----------------------\n\n'
  cat statement.txt
  printf '\n'
} >expected.out

# A fresh user folder: the run makes its scratch folder and leaves it empty.
mkdir -p out/user
"$VANDREL" IrisIn "$rules" IrisOut out/iris.sql out/user >got.out
expect_status "iris sample" 0 $?
same_bytes "iris sample console" expected.out got.out
same_bytes "iris sample SQL file" expected.sql out/iris.sql
[ -d out/user/temp/ds ] || fail "scratch folder not made"
[ -z "$(ls -A out/user/temp/ds)" ] || fail "scratch files left: $(ls out/user/temp/ds)"
[ -z "$(ls out | grep -v -e '^iris.sql$' -e '^user$')" ] || fail "files left beside the SQL file: $(ls out)"

# Every outcome has its exit status; a failed run leaves an earlier SQL file
# as it was and writes none where there was none.
printf 'earlier\n' >kept.sql
printf 'not a table file\n' >damaged.kvt
mkdir folder.kvt
while IFS='|' read -r name wanted args; do
  eval "set -- $args"
  "$VANDREL" "$@" >run.out
  expect_status "$name" "$wanted" $?
done <<'CASES'
no arguments|2|
four arguments|2|IrisIn "$rules" IrisOut kept.sql
ten arguments|2|IrisIn "$rules" IrisOut kept.sql out/user "" 0.0 0 MS extra
missing table file|1|IrisIn missing.kvt IrisOut kept.sql out/user
missing user folder|1|IrisIn "$rules" IrisOut kept.sql missing-user
damaged table file|1|IrisIn damaged.kvt IrisOut kept.sql out/user
folder as table file|1|IrisIn folder.kvt IrisOut kept.sql out/user
SQL file in a missing folder|1|IrisIn "$rules" IrisOut missing/out.sql out/user
user folder that is a file|1|IrisIn "$rules" IrisOut kept.sql damaged.kvt
eight arguments|0|IrisIn "$rules" IrisOut fills.sql out/user "N/A" -1.5 -9
nine arguments|0|IrisIn "$rules" IrisOut oracle.sql out/user "" 0.0 0 ORACLE
CASES
[ "$(cat kept.sql)" = earlier ] || fail "a failed run changed an earlier SQL file"
grep -qx "      ELSE 'N/A'" fills.sql || fail "text fill not used"
grep -qx "      ELSE -1.5" fills.sql || fail "real fill not used"
grep -qx "FROM IrisIn;" fills.sql || fail "eight arguments: not the MS form"
[ "$(tail -c 14 oracle.sql)" = "FROM IrisIn" ] || fail "nine arguments: not the FROM-only form"
# The tree form with a lowered nesting cap: past two levels the rules stay
# a flat CASE.
"$VANDREL" --form=tree --max-depth=2 IrisIn "$rules" IrisOut tree.sql out/user >/dev/null ||
  fail "tree form: exit status $?"
sed -n '/^FROM (SELECT/,$p' tree.sql >tree_from.txt
printf '%s\n' 'FROM (SELECT CASE' \
  '      WHEN Petal_Length <= 2.450000 THEN CASE' \
  '        WHEN Petal_Length > -1000000000000000 THEN 1' \
  '        ELSE 5' \
  '        END' \
  '      WHEN Petal_Width <= 1.750000 THEN CASE' \
  '        WHEN Petal_Length <= 4.950000 and Petal_Width > -1000000000000000 THEN 2' \
  '        WHEN (Petal_Length > 4.950000 and Petal_Length <= 1000000000000000) and Petal_Width > -1000000000000000 THEN 3' \
  '        ELSE 5' \
  '        END' \
  '      WHEN Petal_Length <= 1000000000000000 and Petal_Width <= 1000000000000000 THEN 4' \
  '      ELSE 5' \
  '  END AS vandrel_leaf' \
  'FROM IrisIn) vandrel_rows;' '' '' >want_tree_from.txt
same_bytes "tree form, two levels" want_tree_from.txt tree_from.txt
"$VANDREL" IrisIn "$rules" IrisOut missing/out.sql out/user >run.out
[ "$(cat run.out)" = "can't open file \"missing/out.sql\" (No such file or directory)" ] ||
  fail "can't-open message: $(cat run.out)"
[ ! -e missing ] || fail "missing folder made"

# A device or a pipe as the SQL file gets the bytes written through it and
# stays what it was; a folder is refused. The null device is a private one
# where one can be made (the superuser); /dev/null itself is tried only by a
# user who could not replace it.
if mknod null.dev c 1 3 2>/dev/null; then
  null=null.dev
elif [ "$(id -u)" != 0 ]; then
  null=/dev/null
else
  null=
  echo "null device case skipped: no device can be made here" >&2
fi
if [ -n "$null" ]; then
  "$VANDREL" IrisIn "$rules" IrisOut "$null" out/user >run.out
  expect_status "SQL file $null" 0 $?
  [ -c "$null" ] || fail "$null is no longer a character device"
fi
mkfifo out.fifo
cat out.fifo >fifo.got &
reader=$!
"$VANDREL" IrisIn "$rules" IrisOut out.fifo out/user >run.out
expect_status "SQL file a FIFO" 0 $?
[ -p out.fifo ] || { fail "the FIFO was replaced"; kill "$reader"; }
wait "$reader"
same_bytes "the FIFO's reader" expected.sql fifo.got
"$VANDREL" IrisIn "$rules" IrisOut /dev/stdout out/user | cat >stdout.got
expect_status "SQL file /dev/stdout into a pipe" 0 "${PIPESTATUS[0]}"
cat expected.sql expected.out >expected_stdout.txt
same_bytes "SQL file /dev/stdout into a pipe" expected_stdout.txt stdout.got
"$VANDREL" IrisIn "$rules" IrisOut out out/user >run.out
expect_status "SQL file a folder" 1 $?
iconv -f CP932 -t UTF-8 run.out | grep -qx 'SQLファイル「out」はフォルダです。ファイルの名前を指定してください。' ||
  fail "a folder as the SQL file: $(cat run.out)"
[ -z "$(ls out | grep -v -e '^iris.sql$' -e '^user$')" ] || fail "files left in the folder: $(ls out)"

# Rule tables laid out otherwise than the generator reads them (made with
# kvt from CSV): refused with the expected layout named, status 1 and no SQL
# file; a table whose bounds are swapped is written, with a warning per rule
# on standard error.
if [ -n "${KVT:-}" ]; then
  while IFS='|' read -r name header rows wanted; do
    printf '%s\n%s\n' "$header" "${rows//;/$'\n'}" >layout.csv
    rm -f layout.kvt layout.sql
    ROOTDIR="$PWD/out/user" "$KVT" import layout.csv layout.kvt || { fail "$name: import"; continue; }
    "$VANDREL" IrisIn layout.kvt IrisOut layout.sql out/user >run.out 2>run.err
    expect_status "$name" "$wanted" $?
    if [ "$wanted" = 1 ]; then
      [ ! -e layout.sql ] || fail "$name: SQL file written"
      iconv -f CP932 -t UTF-8 run.out | grep -q '1列目はルールキー、2列目は変数名' || fail "$name: layout not named: $(cat run.out)"
    fi
  done <<'CASES'
as expected|rule:integer,variable:category,category:category,lower:real,upper:real,y:category|1,x,,-inf,2.5,a;2,x,,2.5,inf,b|0
integer bounds|rule:integer,variable:category,category:category,lower:integer,upper:integer,y:category|1,x,,-5,2,a;2,x,,2,9,b|0
bounds before the variable|rule:integer,lower:real,upper:real,variable:category,category:category,y:category|1,-5,2,x,,a;2,2,9,x,,b|1
category values of integer type|rule:integer,variable:category,category:integer,lower:real,upper:real,y:category|1,x,0,-5,2,a;2,x,0,2,9,b|1
CASES
  # The bounds in the order upper, lower: every rule is impossible.
  printf 'rule:integer,variable:category,category:category,upper:real,lower:real,y:category\n1,x,,2.5,-inf,a\n2,x,,inf,2.5,b\n' >swapped.csv
  ROOTDIR="$PWD/out/user" "$KVT" import swapped.csv swapped.kvt
  "$VANDREL" IrisIn swapped.kvt IrisOut swapped.sql out/user >run.out 2>run.err
  expect_status "swapped bounds" 0 $?
  [ "$(iconv -f CP932 -t UTF-8 run.err | grep -c 'どの行にも当てはまりません')" = 2 ] ||
    fail "swapped bounds: no warning for each rule: $(cat run.err)"
  iconv -f CP932 -t UTF-8 run.err | grep -q '^ルール「2」（2行目）は下限1000000000000000が上限2.500000以上' ||
    fail "swapped bounds: the warning does not name rule 2: $(iconv -f CP932 -t UTF-8 run.err)"
  [ -s swapped.sql ] || fail "swapped bounds: no SQL file"
else
  echo "layout cases skipped: KVT is not set" >&2
fi

finish_checks "vandrel program"
