#!/usr/bin/env bash
# The kvt command end to end: round trips between CSV and table files, the
# format's worked example in both layouts, column selection, every refusal
# of bad input with its message, and the help texts.
set -uo pipefail
export LC_ALL=C

: "${KVT:?KVT must name the kvt program}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
examples="$VANDREL_SOURCE_DIR/examples"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvt-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ROOTDIR="$work/root"
mkdir -p "$ROOTDIR/temp/ds"
cd "$work"

source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

# run_ok NAME CMD...: exit 0, standard output in out.txt, nothing on stderr.
run_ok() {
  local name=$1
  shift
  "$@" >out.txt 2>err.txt
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat err.txt)"
  [ ! -s err.txt ] || fail "$name: unexpected stderr: $(cat err.txt)"
}

# refused NAME STATUS EXPECTED_STDERR CMD...: that exit status, exactly that
# message on stderr, nothing on stdout.
refused() {
  local name=$1 want_status=$2 want_err=$3
  shift 3
  "$@" >out.txt 2>err.txt
  local status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: exit status $status, expected $want_status"
  printf '%s' "$want_err" >want_err.txt
  same_bytes "$name (stderr)" want_err.txt err.txt
  [ ! -s out.txt ] || fail "$name: unexpected stdout: $(cat out.txt)"
}

# --- The sample: dump of import gives back the CSV, import of dump the file.
run_ok "import sample" "$KVT" import "$examples/iris_rules.csv" rules.kvt
same_bytes "committed sample is what import makes" "$examples/iris_rules.kvt" rules.kvt
run_ok "dump sample" "$KVT" dump rules.kvt
same_bytes "dump of import" "$examples/iris_rules.csv" out.txt
cp out.txt rules_dump.csv
run_ok "import dump" "$KVT" import rules_dump.csv rules2.kvt
same_bytes "import of dump" rules.kvt rules2.kvt

# --- Awkward texts and numbers survive both ways. ソ (0x83 0x5C) ends in a
# backslash byte; texts keep blanks, commas, quotes and CR.
{
  printf '%s\n' 'key:integer,text:category,value:real,"a,b:category"' \
    '-2147483648,"x,y",1.5,' '2147483647,"say ""hi""",-0,'
  printf '0,\x83\x5C\x95\x5C,inf, lead\n'
  printf '1,"cr\rx",-inf,trail \n'
  printf '2,,nan,-nan\n3,p,5e-324,\n4,q,1.7976931348623157e+308,""""\n'
} >awkward.csv
# -nan in a category column is just a text.
run_ok "import awkward" "$KVT" import awkward.csv awkward.kvt
run_ok "dump awkward" "$KVT" dump awkward.kvt
same_bytes "dump of awkward import" awkward.csv out.txt
cp out.txt awkward_dump.csv
run_ok "import awkward dump" "$KVT" import awkward_dump.csv awkward2.kvt
same_bytes "import of awkward dump" awkward.kvt awkward2.kvt

# CR LF line ends read like LF; a last line without its line break counts.
sed 's/$/\r/' "$examples/iris_rules.csv" | head -c -2 >crlf.csv
run_ok "import CR LF" "$KVT" import crlf.csv crlf.kvt
same_bytes "CR LF input" rules.kvt crlf.kvt

# A one-column table with an empty text: the record is written "" so that it
# is not an empty line.
printf 'only:category\nx\n""\ny\n' >one.csv
run_ok "import one column" "$KVT" import one.csv one.kvt
run_ok "dump one column" "$KVT" dump one.kvt
same_bytes "one column" one.csv out.txt

# Header only: a table of no rows.
printf 'a:integer,b:real\n' >empty_table.csv
run_ok "import no rows" "$KVT" import empty_table.csv empty_table.kvt
run_ok "dump no rows" "$KVT" dump empty_table.kvt
same_bytes "no rows" empty_table.csv out.txt

# --- The format's worked example: two rows (p, 1.5) and (q, 2.0).
head_bytes='\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x03\x00\x00\x00a\nx\n'
categories='2\n0,p\n1,q\n'
printf "${head_bytes}kvr2005rowformat"'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40'"$categories" >example_rows.kvt
printf "$head_bytes"'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00\x40'"$categories" >example_columns.kvt
printf "${head_bytes}kvr2005rowformar"'\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40'"$categories" >example_variant.kvt
[ "$(wc -c <example_rows.kvt)" -eq 70 ] || fail "worked example is not 70 bytes"
[ "$(wc -c <example_columns.kvt)" -eq 54 ] || fail "column-major example is not 54 bytes"
cp example_columns.kvt column_major.kvt  # stays column-major
printf 'a:category,x:real\np,1.5\nq,2\n' >example.csv
printf 'layout: %s\ncolumns: 2\nrows: 2\ncolumn 0: a:category (2 categories)\ncolumn 1: x:real\n' row-major >info_rows.txt
printf 'layout: %s\ncolumns: 2\nrows: 2\ncolumn 0: a:category (2 categories)\ncolumn 1: x:real\n' column-major >info_columns.txt

for layout in rows columns variant; do
  file=example_$layout.kvt
  cp "$file" before.kvt
  run_ok "dump $layout" "$KVT" dump "$file"
  same_bytes "dump of the worked example ($layout)" example.csv out.txt
  run_ok "info $layout" "$KVT" info "$file"
  if [ $layout = columns ]; then
    same_bytes "info ($layout)" info_columns.txt out.txt
  else
    same_bytes "info ($layout)" info_rows.txt out.txt
  fi
  run_ok "dump --columns x ($layout)" "$KVT" dump "$file" --columns x
  printf 'x:real\n1.5\n2\n' >want.csv
  same_bytes "dump --columns x ($layout)" want.csv out.txt
  same_bytes "info and dump leave the $layout file alone" before.kvt "$file"
done

# The engine's save writes the worked example byte for byte.
run_ok "import worked example" "$KVT" import example.csv example_saved.kvt
same_bytes "save of the worked example" example_rows.kvt example_saved.kvt

# convert: column-major becomes the row-major file; row-major is left alone.
run_ok "convert column-major" "$KVT" convert example_columns.kvt
printf 'example_columns.kvt: rewritten in row-major layout\n' >want.txt
same_bytes "convert message" want.txt out.txt
same_bytes "converted file" example_rows.kvt example_columns.kvt
run_ok "convert row-major" "$KVT" convert example_rows.kvt
printf 'example_rows.kvt: already in row-major layout; left as it is\n' >want.txt
same_bytes "convert row-major message" want.txt out.txt
same_bytes "row-major file untouched" example_saved.kvt example_rows.kvt

# --- Column selection keeps the file's order, whatever the list's order.
run_ok "dump --columns" "$KVT" dump rules.kvt --columns Species,rule
cut -d, -f1,6 "$examples/iris_rules.csv" >want.csv
same_bytes "dump --columns Species,rule" want.csv out.txt
run_ok "dump --columns=" "$KVT" dump --columns=Prob.virginica rules.kvt
cut -d, -f9 "$examples/iris_rules.csv" >want.csv
same_bytes "dump --columns=Prob.virginica" want.csv out.txt
refused "unknown column" 1 $'kvt dump: rules.kvt: no column is named "Sepal.Width"\n' \
  "$KVT" dump rules.kvt --columns rule,Sepal.Width

# --- Bad input: the message, status 1, and no output file.
bad_import() {
  local name=$1 message=$2
  rm -f bad.kvt
  refused "$name" 1 "kvt import: bad.csv: $message"$'\n' "$KVT" import bad.csv bad.kvt
  [ ! -e bad.kvt ] || fail "$name: output file left behind"
}
h='k:integer,v:real,c:category'
printf '%s\n1,2.5,a\n2,abc,b\n' "$h" >bad.csv
bad_import "not a number" 'line 3, field 2 (v:real): "abc" is not a number (decimal, inf, -inf or nan)'
printf '%s\n1.5,2.5,a\n' "$h" >bad.csv
bad_import "not an integer" 'line 2, field 1 (k:integer): "1.5" is not an integer'
printf '%s\n3000000000,2.5,a\n' "$h" >bad.csv
bad_import "integer out of range" 'line 2, field 1 (k:integer): "3000000000" is out of range for a 32-bit integer'
printf '%s\n1,,a\n' "$h" >bad.csv
bad_import "empty real" 'line 2, field 2 (v:real): an empty field, where a number belongs'
printf '%s\n1,2,a\n2,3,"two\nlines"\n' "$h" >bad.csv
bad_import "line feed in text" 'line 3, field 3 (c:category): a line feed, which a table file cannot hold in a text'
printf '%s\n1,2,a\xffb\n' "$h" >bad.csv
bad_import "byte 0xFF in text" 'line 2, field 3 (c:category): byte 0xFF, which a table file cannot hold in a text'
printf '%s\n1,2,a\n2,3\n' "$h" >bad.csv
bad_import "ragged row" 'line 3: 2 fields, but the header names 3 columns'
printf '%s\n1,2,a\n\n' "$h" >bad.csv
bad_import "empty line" 'line 3: an empty line, but the header names 3 columns'
printf 'k:integer,v,c:category\n1,2,a\n' >bad.csv
bad_import "missing type" 'line 1, field 2 of the header: "v" has no type; write name:category, name:integer or name:real'
printf 'k:integer,v:float\n1,2\n' >bad.csv
bad_import "unknown type" 'line 1, field 2 of the header: "v:float" has the unknown type "float"; the types are category, integer and real'
printf '%s\n1,2,a"b\n' "$h" >bad.csv
bad_import "stray quote" 'line 2: a double quote inside an unquoted field (quote the whole field and double the quote)'
printf '%s\n1,2,"a"b\n' "$h" >bad.csv
bad_import "text after closing quote" 'line 2: something other than a comma or a line break after a closing quote'
printf '%s\n1,2,"open\n' "$h" >bad.csv
bad_import "unclosed quote" 'line 2: a quoted field is not closed before the end of the file'
: >bad.csv
bad_import "empty file" 'the file is empty; its first line names the columns as name:type'
rm -f bad.csv
bad_import "missing CSV" 'cannot open the file (No such file or directory)'

# A refused import leaves an existing output file as it was.
printf '%s\n1,x,a\n' "$h" >bad.csv
cp rules.kvt kept.kvt
refused "refused over existing" 1 \
  $'kvt import: bad.csv: line 2, field 2 (v:real): "x" is not a number (decimal, inf, -inf or nan)\n' \
  "$KVT" import bad.csv kept.kvt
same_bytes "existing output kept" rules.kvt kept.kvt

# --- PMML: the iris tree of examples/ gives the sample's table file byte
# for byte, and so the same statement.
: "${VANDREL:?VANDREL must name the vandrel program}"
run_ok "import-pmml iris" "$KVT" import-pmml "$examples/iris_tree.pmml" iris_tree.kvt
same_bytes "iris tree as PMML" "$examples/iris_rules.kvt" iris_tree.kvt
mkdir -p user
"$VANDREL" IrisIn "$examples/iris_rules.kvt" IrisOut sample.sql user >/dev/null ||
  fail "vandrel on the sample"
"$VANDREL" IrisIn iris_tree.kvt IrisOut tree.sql user >/dev/null || fail "vandrel on the PMML table"
same_bytes "statement of the PMML table" sample.sql tree.sql

# x < t and x >= t become bounds on the largest double below t, which the
# statement writes in full; the id output repeats the key.
cat >strict.pmml <<'PMML'
<PMML version="4.3"><DataDictionary>
<DataField name="x" optype="continuous" dataType="double"/>
<DataField name="t" optype="continuous" dataType="double"/></DataDictionary>
<TreeModel functionName="regression"><MiningSchema><MiningField name="t" usageType="predicted"/></MiningSchema>
<Node><True/>
<Node id="L" score="1"><SimplePredicate field="x" operator="lessThan" value="1.5"/></Node>
<Node id="R" score="2.5"><SimplePredicate field="x" operator="greaterOrEqual" value="1.5"/></Node>
</Node></TreeModel></PMML>
PMML
run_ok "import-pmml strict" "$KVT" import-pmml strict.pmml strict.kvt --outputs=score,id
run_ok "dump strict" "$KVT" dump strict.kvt
printf '%s\n' 'rule:category,variable:category,category:category,lower:real,upper:real,t:real,NodeId:category' \
  'L,x,,-inf,1.4999999999999998,1,L' 'R,x,,1.4999999999999998,inf,2.5,R' >want.csv
same_bytes "strict bounds" want.csv out.txt
"$VANDREL" IrisIn strict.kvt IrisOut strict.sql user >/dev/null || fail "vandrel on strict bounds"
grep -qF 'when (x > -1000000000000000 and x <= 1.4999999999999998) then  1.000000 ' strict.sql ||
  fail "strict bound lessThan: $(cat strict.sql)"
grep -qF 'when (x > 1.4999999999999998 and x <= 1000000000000000) then  2.500000 ' strict.sql ||
  fail "strict bound greaterOrEqual: $(cat strict.sql)"

# A refused document: file, line and element, and no output file.
sed 's/operator="lessThan"/operator="isMissing"/' strict.pmml >bad.pmml
rm -f bad.kvt
refused "import-pmml refused" 1 \
  $'kvt import-pmml: bad.pmml: line 6, SimplePredicate: the operator isMissing cannot be written as a rule (a rule has no test for a missing value)\n' \
  "$KVT" import-pmml bad.pmml bad.kvt
[ ! -e bad.kvt ] || fail "refused PMML left an output file"
refused "import-pmml not XML" 1 \
  $'kvt import-pmml: want.csv: line 1: not well-formed XML (syntax error)\n' \
  "$KVT" import-pmml want.csv bad.kvt
[ ! -e bad.kvt ] || fail "refused CSV-as-PMML left an output file"
refused "import-pmml bad outputs" 2 \
  $'kvt import-pmml: --outputs: "class" is not one of score, probability and id\nRun "kvt import-pmml --help" for its usage.\n' \
  "$KVT" import-pmml strict.pmml bad.kvt --outputs score,class

# Texts of a PMML document are UTF-8, a table file's Shift-JIS: class names
# and category values are converted, and the statement carries the
# Shift-JIS bytes. A character that code page 932 has no code for is
# refused with its element and line, and no table file is made.
cat >japanese.pmml <<'PMML'
<?xml version="1.0" encoding="UTF-8"?>
<PMML version="4.3"><DataDictionary>
<DataField name="色" optype="categorical" dataType="string"><Value value="赤"/><Value value="青"/></DataField>
<DataField name="品種" optype="categorical" dataType="string"><Value value="ソメイヨシノ"/><Value value="八重桜"/></DataField></DataDictionary>
<TreeModel functionName="classification"><MiningSchema><MiningField name="品種" usageType="predicted"/></MiningSchema>
<Node><True/>
<Node id="2" score="ソメイヨシノ"><SimplePredicate field="色" operator="equal" value="赤"/><ScoreDistribution value="ソメイヨシノ" recordCount="3"/><ScoreDistribution value="八重桜" recordCount="1"/></Node>
<Node id="3" score="八重桜"><SimplePredicate field="色" operator="equal" value="青"/><ScoreDistribution value="八重桜" recordCount="2"/></Node>
</Node></TreeModel></PMML>
PMML
run_ok "import-pmml Japanese" "$KVT" import-pmml japanese.pmml japanese.kvt
run_ok "dump Japanese" "$KVT" dump japanese.kvt
# 色 90 46, 赤 90 D4, 青 90 C2, 品種 95 69 8E ED, ソメイヨシノ 83 5C 83 81 83 43 83 88 83 56 83 6D,
# 八重桜 94 AA 8F 64 8D F7
iro='\x90\x46'; aka='\x90\xd4'; ao='\x90\xc2'; hinshu='\x95\x69\x8e\xed'
someiyoshino='\x83\x5c\x83\x81\x83\x43\x83\x88\x83\x56\x83\x6d'; yaezakura='\x94\xaa\x8f\x64\x8d\xf7'
printf "rule:integer,variable:category,category:category,lower:real,upper:real,$hinshu:category,Prob.$someiyoshino:real,Prob.$yaezakura:real\n" >want.csv
printf "2,$iro,$aka,0,0,$someiyoshino,0.75,0.25\n3,$iro,$ao,0,0,$yaezakura,0,1\n" >>want.csv
same_bytes "Japanese PMML texts in Shift-JIS" want.csv out.txt
# --columns takes a Japanese column's name as the command line gives it:
# typed in UTF-8 it is converted to the table's Shift-JIS, typed in
# Shift-JIS it is taken as it is; a name Shift-JIS cannot hold is refused.
printf '品種:category\nソメイヨシノ\n八重桜\n' >want.csv
run_ok "dump --columns Japanese (utf-8)" env VANDREL_CONSOLE=utf-8 "$KVT" dump --columns=品種 japanese.kvt
same_bytes "dump --columns Japanese (utf-8)" want.csv out.txt
run_ok "dump --columns Japanese (cp932)" env VANDREL_CONSOLE=cp932 "$KVT" dump --columns "$(printf "$hinshu")" japanese.kvt
printf "$hinshu:category\n$someiyoshino\n$yaezakura\n" >want.csv
same_bytes "dump --columns Japanese (cp932)" want.csv out.txt
refused "dump --columns without Shift-JIS form" 1 \
  $'kvt dump: --columnsの文字U+2603は、テーブルファイルの文字コード（Shift-JIS、コードページ932）にありません。\n' \
  env VANDREL_CONSOLE=utf-8 "$KVT" dump --columns=品種,☃ japanese.kvt
"$VANDREL" IrisIn japanese.kvt IrisOut japanese.sql user >/dev/null || fail "vandrel on the Japanese PMML table"
printf "when ($iro = '$aka') then '$someiyoshino'" >want_line.txt
LC_ALL=C grep -qF -f want_line.txt japanese.sql || fail "Japanese texts not in the statement as Shift-JIS: $(od -c japanese.sql | head)"
for refusal in 's/value="赤"/value="赤☃"/|line 3, Value: value|U+2603' 's/score="八重桜"/score="😀"/|line 8, Node: score|U+1F600'; do
  IFS='|' read -r edit place char <<<"$refusal"
  sed "$edit" japanese.pmml >refused.pmml
  rm -f refused.kvt
  "$KVT" import-pmml refused.pmml refused.kvt >out.txt 2>err.txt
  [ $? -eq 1 ] || fail "PMML text outside code page 932 ($char): exit status"
  printf 'kvt import-pmml: refused.pmml: %sの文字%sは、テーブルファイルの文字コード（Shift-JIS、コードページ932）にありません。\n' \
    "$place" "$char" | iconv -f UTF-8 -t CP932 >want_err.txt
  same_bytes "PMML text outside code page 932 ($char)" want_err.txt err.txt
  [ ! -e refused.kvt ] || fail "PMML text outside code page 932 ($char): a table file was made"
done

# A table file that cannot be made: the system's reason in words, not its
# number (the script runs in the C locale: English words).
printf 'kvt import: DataSheet::テーブルファイル(no-folder/x.kvt)の作成に失敗しました(No such file or directory).\n' |
  iconv -f UTF-8 -t CP932 >want_err.txt
refused "table file in a missing folder" 1 "$(cat want_err.txt)"$'\n' "$KVT" import "$examples/iris_rules.csv" no-folder/x.kvt
[ ! -e no-folder ] || fail "table file in a missing folder: the folder was made"

# --- Files that are not table files.
refused "missing table" 1 $'kvt info: nothing.kvt: cannot read the file (missing or not accessible)\n' \
  "$KVT" info nothing.kvt
# A CSV or PMML file is named for what it is, with the command that makes
# a table file of it (the messages are Shift-JIS).
printf 'a,b\n1,2\n' >text.kvt
printf 'kvt dump: text.kvt: テーブルファイルではなく、テキストファイル（CSVなど）です。CSVは kvt import でテーブルファイルにしてください。\n' |
  iconv -f UTF-8 -t CP932 >want_err.txt
refused "text as table" 1 "$(cat want_err.txt)"$'\n' "$KVT" dump text.kvt
printf 'kvt info: %s: テーブルファイルではなく、XML文書です。PMMLの決定木は kvt import-pmml でテーブルファイルにしてください。\n' \
  "$examples/iris_tree.pmml" | iconv -f UTF-8 -t CP932 >want_err.txt
refused "PMML as table" 1 "$(sed 's/^kvt info/kvt dump/' want_err.txt)"$'\n' "$KVT" dump "$examples/iris_tree.pmml"
head -c 40 example_rows.kvt >cut.kvt
refused "cut short" 1 $'kvt info: cut.kvt: not a table file: 2 rows of 12 bytes do not fit in its 40 bytes\n' \
  "$KVT" info cut.kvt

# Counts the engine's loader refuses are refused here alike (one decoder).
printf '\x01\x00\x00\x00\xff\xff\xff\xff\x01\x00\x00\x00a\n' >negative_rows.kvt
refused "negative row count" 1 $'kvt info: negative_rows.kvt: not a table file: row count -1\n' \
  "$KVT" info negative_rows.kvt
printf '\x00\x00\x00\x00\x00\x00\x00\x00' >no_columns.kvt
refused "no columns" 1 $'kvt dump: no_columns.kvt: not a table file: column count 0\n' \
  "$KVT" dump no_columns.kvt
printf '\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00a\x00b\n' >nul_name.kvt
refused "NUL in a name" 1 $'kvt info: nul_name.kvt: not a table file: the name of column 0 holds a NUL byte\n' \
  "$KVT" info nul_name.kvt

# A folder is not a table file; a pipe cannot be read twice.
mkdir -p folder.kvt
refused "folder as table" 1 $'kvt info: folder.kvt: a folder, not a table file\n' "$KVT" info folder.kvt
printf 'a:integer\n1\n' | {
  "$KVT" import /dev/stdin piped.kvt >out.txt 2>err.txt
  echo $? >status.txt
}
[ "$(cat status.txt)" -eq 1 ] || fail "import of a pipe: exit status $(cat status.txt)"
printf 'kvt import: /dev/stdin: a pipe cannot be imported (the CSV is read twice); save it to a file first\n' >want.txt
same_bytes "import of a pipe" want.txt err.txt
[ ! -e piped.kvt ] || fail "import of a pipe: output file left behind"

# A category cell whose index is outside its dictionary is refused (the
# engine's reason, naming the file, follows the command's name).
printf "${head_bytes}kvr2005rowformat"'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40'"$categories" >bad_index.kvt
"$KVT" dump bad_index.kvt >out.txt 2>err.txt
[ $? -eq 1 ] || fail "damaged index: exit status"
[ ! -s out.txt ] || fail "damaged index: unexpected stdout: $(cat out.txt)"
LC_ALL=C grep -q '^kvt dump: .*bad_index\.kvt' err.txt || fail "damaged index: $(cat err.txt)"

# info checks every cell too, in either layout, and so refuses it alike.
printf "$head_bytes"'\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00\x40'"$categories" >bad_index_columns.kvt
for bad in bad_index.kvt bad_index_columns.kvt; do
  "$KVT" info $bad >out.txt 2>err.txt
  [ $? -eq 1 ] || fail "damaged index ($bad): info exit status"
  [ ! -s out.txt ] || fail "damaged index ($bad): unexpected stdout: $(cat out.txt)"
  LC_ALL=C grep -q "^kvt info: .*$bad" err.txt || fail "damaged index ($bad): $(cat err.txt)"
done

# A ROOTDIR that is not a folder is refused, not created.
ROOTDIR="$work/no-such-folder" "$KVT" dump rules.kvt >out.txt 2>err.txt
[ $? -eq 1 ] || fail "ROOTDIR not a folder: exit status"
printf 'kvt dump: ROOTDIR names %s, which is not a folder\n' "$work/no-such-folder" >want.txt
same_bytes "ROOTDIR not a folder" want.txt err.txt
[ ! -e "$work/no-such-folder" ] || fail "ROOTDIR folder was created"

# info only reads the file: it needs no scratch folder at all, not even
# where none could be made.
for file in example_rows.kvt column_major.kvt; do
  cp $file before.kvt
  chmod 444 $file
  ROOTDIR="$work/no-such-folder" TMPDIR="$work/no-such-tmp" "$KVT" info $file >out.txt 2>err.txt ||
    fail "info without a scratch folder ($file): $(cat err.txt)"
  chmod 644 $file
  [ $file = example_rows.kvt ] && want=info_rows.txt || want=info_columns.txt
  same_bytes "info without a scratch folder ($file)" $want out.txt
  same_bytes "info leaves $file alone" before.kvt $file
  [ ! -e "$work/no-such-folder" ] && [ ! -e "$work/no-such-tmp" ] || fail "info made a scratch folder"
done

# --- Command line.
run_ok "kvt --help" "$KVT" --help
cat >want.txt <<'HELP'
Usage: kvt COMMAND [ARGUMENTS]

Inspect, export and create table files (.kvt).

Commands:
  info FILE                  layout, size and columns of a table file
  dump FILE [--columns LIST] the table as CSV on standard output
  import CSV OUT.kvt         a table file made from a CSV file
  convert FILE               rewrite a column-major table file in row-major layout
  import-pmml MODEL.pmml OUT.kvt [--outputs LIST]
                             a rule table made from a PMML decision tree
  tree [--dot] FILE          the decision tree that a rule table describes

Run "kvt COMMAND --help" for the details of a command.

Scratch files go to $ROOTDIR/temp/ds; without ROOTDIR, each run makes a
private folder kvt-XXXXXX in the temporary folder ($TMPDIR, else /tmp)
and removes it at its end.
Exit status: 0 on success, 1 on a failure, 2 on a wrong command line.
"kvt --version" prints the version.
HELP
same_bytes "kvt --help" want.txt out.txt
for usage in "info FILE" "dump FILE [--columns NAME,...]" "import CSV OUT.kvt" "convert FILE" \
  "import-pmml MODEL.pmml OUT.kvt [--outputs score,probability,id]" "tree [--dot] [--tree N] FILE"; do
  command=${usage%% *}
  run_ok "kvt $command --help" "$KVT" "$command" --help
  [ "$(head -n 1 out.txt)" = "Usage: kvt $usage" ] || fail "kvt $command --help: $(head -n 1 out.txt)"
done
# info's help promises what the command does to the file.
run_ok "kvt info --help" "$KVT" info --help
cat >want.txt <<'HELP'
Usage: kvt info FILE

For a model file (an XGBoost model saved as JSON, or a PMML TreeModel or
MiningModel of trees; the kind is told by the content), prints its
source, task, objective, combination, link, classes, features, trees,
the depth of its deepest tree and its leaves. For a table file:

Prints the layout of the table file (row-major or column-major), its
column count and row count, and for each column its name and type, with
the number of categories of a category column:

  layout: row-major
  columns: 2
  rows: 2
  column 0: a:category (2 categories)
  column 1: x:real

The file is only read, whatever its layout; no scratch file is made.
HELP
same_bytes "kvt info --help" want.txt out.txt
refused "no command" 2 $'kvt: a command is missing\nRun "kvt --help" for the commands.\n' "$KVT"
refused "unknown command" 2 $'kvt: unknown command "show"\nRun "kvt --help" for the commands.\n' \
  "$KVT" show rules.kvt
refused "too many operands" 2 $'kvt info: expects FILE\nRun "kvt info --help" for its usage.\n' \
  "$KVT" info a.kvt b.kvt
refused "import operands" 2 $'kvt import: expects CSV OUT.kvt\nRun "kvt import --help" for its usage.\n' \
  "$KVT" import only.csv
refused "unknown option" 2 $'kvt info: unknown option --columns\nRun "kvt info --help" for its usage.\n' \
  "$KVT" info rules.kvt --columns x
refused "columns without list" 2 $'kvt dump: --columns needs a list of column names\nRun "kvt dump --help" for its usage.\n' \
  "$KVT" dump rules.kvt --columns

# --- tree: the sample's tree as text and as a graph; a table that is no
# rule table is refused.
cat >want_tree.txt <<'END'
Petal_Length <= 2.450000
  then: rule 1: Species=setosa, Prob_setosa=1.000000, Prob_versicolor=0.000000, Prob_virginica=0.000000
  else: Petal_Width <= 1.750000
    then: Petal_Length <= 4.950000
      then: rule 2: Species=versicolor, Prob_setosa=0.000000, Prob_versicolor=0.979167, Prob_virginica=0.020833333333333332
      else: rule 3: Species=virginica, Prob_setosa=0.000000, Prob_versicolor=0.333333, Prob_virginica=0.666667
    else: rule 4: Species=virginica, Prob_setosa=0.000000, Prob_versicolor=0.021739130434782608, Prob_virginica=0.978261
END
run_ok "tree" "$KVT" tree rules.kvt
same_bytes "tree text" want_tree.txt out.txt
cat >want_dot.txt <<'END'
digraph rules {
  n0 [shape=ellipse, label="Petal_Length <= 2.450000"];
  n1 [shape=box, label="rule 1: Species=setosa, Prob_setosa=1.000000, Prob_versicolor=0.000000, Prob_virginica=0.000000"];
  n2 [shape=ellipse, label="Petal_Width <= 1.750000"];
  n3 [shape=ellipse, label="Petal_Length <= 4.950000"];
  n4 [shape=box, label="rule 2: Species=versicolor, Prob_setosa=0.000000, Prob_versicolor=0.979167, Prob_virginica=0.020833333333333332"];
  n5 [shape=box, label="rule 3: Species=virginica, Prob_setosa=0.000000, Prob_versicolor=0.333333, Prob_virginica=0.666667"];
  n3 -> n4 [label="then"];
  n3 -> n5 [label="else"];
  n6 [shape=box, label="rule 4: Species=virginica, Prob_setosa=0.000000, Prob_versicolor=0.021739130434782608, Prob_virginica=0.978261"];
  n2 -> n3 [label="then"];
  n2 -> n6 [label="else"];
  n0 -> n1 [label="then"];
  n0 -> n2 [label="else"];
}
END
run_ok "tree --dot" "$KVT" tree --dot rules.kvt
same_bytes "tree graph" want_dot.txt out.txt
refused "tree of a table that is no rule table" 1 $'kvt tree: example_variant.kvt: not a rule table (five condition columns and at least one rule)\n' \
  "$KVT" tree example_variant.kvt

# --- Without ROOTDIR, each run keeps its scratch files in a private folder
# of its own under TMPDIR and removes it at its end.
mkdir -p tmp
chmod 1777 tmp
TMPDIR="$work/tmp" env -u ROOTDIR "$KVT" dump example_variant.kvt >out.txt 2>err.txt ||
  fail "dump without ROOTDIR: $(cat err.txt)"
same_bytes "dump without ROOTDIR" example.csv out.txt
left=$(find tmp -mindepth 1)
[ -z "$left" ] || fail "private scratch folder left behind: $left"

# A second user runs kvt after the first (the superuser here): each has a
# folder of its own, so neither is in the other's way.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  chmod 644 example_variant.kvt
  TMPDIR="$work/tmp" env -u ROOTDIR setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$KVT" dump example_variant.kvt >out.txt 2>err.txt || fail "dump as a second user: $(cat err.txt)"
  same_bytes "dump as a second user" example.csv out.txt
  # A folder of another user under the old fixed name is no obstacle.
  mkdir -p tmp/kvt-scratch/temp/ds && chmod 700 tmp/kvt-scratch
  TMPDIR="$work/tmp" env -u ROOTDIR setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$KVT" info example_variant.kvt >out.txt 2>err.txt || fail "info as a second user: $(cat err.txt)"
  rm -rf tmp/kvt-scratch
else
  echo "second-user case skipped: needs the superuser and setpriv to become nobody" >&2
fi
# Nothing is left in the shared scratch folder.
left=$(find "$ROOTDIR/temp/ds" -mindepth 1)
[ -z "$left" ] || fail "scratch files left behind: $left"

# --- import never writes over the CSV file it reads, under any name.
printf 'a:real\n1\n' >same.csv
ln -s same.csv same_link.csv
for out in same.csv same_link.csv ./same.csv; do
  refused "import $out over its CSV" 1 "kvt import: $out: is the CSV file itself; choose another name"$'\n' \
    "$KVT" import same.csv "$out"
done
[ "$(cat same.csv)" = $'a:real\n1' ] || fail "the CSV file was changed"

# --- info only reads the file: it makes no sheet, so not even the table
# engine's debug log (which a sheet opens when kovrant.ini names one) is
# made, nor any other file.
mkdir info_root
printf '[script]\ndebug_msg_path=%s/debug.log\n' "$work/info_root" >info_root/kovrant.ini
listing() { find "$work" ! -name out.txt ! -name err.txt ! -name 'files_*.txt' | sort; }
listing >files_before.txt
ROOTDIR="$work/info_root" run_ok "info with a debug log named" "$KVT" info column_major.kvt
same_bytes "info with a debug log named" info_columns.txt out.txt
listing >files_after.txt
same_bytes "files made by info" files_before.txt files_after.txt

# --- import-pmml never writes over the model it reads, under any name.
cp "$examples/iris_tree.pmml" same.pmml
ln -s same.pmml same_link.pmml
ln same.pmml same_hard.pmml
for out in same.pmml same_link.pmml same_hard.pmml ./same.pmml; do
  refused "import-pmml $out over its model" 1 "kvt import-pmml: $out: is the PMML file itself; choose another name"$'\n' \
    "$KVT" import-pmml same.pmml "$out"
done
same_bytes "the PMML file" "$examples/iris_tree.pmml" same.pmml

# --- A folder as the table file to write is refused; a device or a pipe
# gets the table written through it and stays what it was.
mkdir out_folder
for command in import import-pmml; do
  input=same.csv
  [ "$command" = import ] || input=same.pmml
  refused "$command into a folder" 1 \
    "kvt $command: out_folder: is a folder; give the name of the table file to write"$'\n' \
    "$KVT" "$command" "$input" out_folder
done
if mknod null.dev c 1 3 2>/dev/null; then
  run_ok "import into a null device" "$KVT" import "$examples/iris_rules.csv" null.dev
  [ -c null.dev ] || fail "the null device was replaced"
fi
mkfifo table.fifo
cat table.fifo >fifo.kvt &
reader=$!
run_ok "import into a FIFO" "$KVT" import "$examples/iris_rules.csv" table.fifo
[ -p table.fifo ] || { fail "the FIFO was replaced"; kill "$reader"; }
wait "$reader"
same_bytes "the FIFO's reader" "$examples/iris_rules.kvt" fifo.kvt

# --- info and tree of a model file, told by its content (not its name).
cat >model.txt <<'JSON'
{"learner":{"feature_names":["age","fare"],"feature_types":["float","float"],"gradient_booster":{"model":{
"gbtree_model_param":{"num_trees":"1"},"tree_info":[0],"trees":[{"tree_param":{"num_nodes":"3"},
"left_children":[1,-1,-1],"right_children":[2,-1,-1],"split_indices":[1,0,0],
"split_conditions":[1.0000000596046448,-1.5E-1,2.5E-1],"default_left":[0,0,0],"split_type":[0,0,0]}]},
"name":"gbtree"},"learner_model_param":{"base_score":"5E-1","num_class":"0","num_feature":"2"},
"objective":{"name":"binary:logistic"}},"version":[2,0,3]}
JSON
run_ok "info of a model" "$KVT" info model.txt
printf '%s\n' "source: xgboost" "task: classification" "objective: binary:logistic" "base_score: 5E-1" \
  "combination: sum" "link: logistic" "classes: 2 (0, 1)" "features: 2" "trees: 1" "depth: 1 (deepest tree)" \
  "leaves: 2" >want.txt
same_bytes "info of a model" want.txt out.txt
run_ok "tree of a model" "$KVT" tree --tree 0 model.txt
printf '%s\n' "tree 0" "  0: float32(fare) < 1.0000001 [missing: no]" "    1: leaf -0.15" "    2: leaf 0.25" >want.txt
same_bytes "tree of a model" want.txt out.txt
refused "tree past the last" 1 "kvt tree: model.txt: no tree 1 (the model has 1, numbered from 0)"$'\n' \
  "$KVT" tree --tree 1 model.txt

finish_checks "kvt"
