#!/usr/bin/env bash
# The manual pages follow the programs: every option and style that
# `vandrel --help` lists, and every command and option of `kvt --help`, is
# described in its page, and the pages carry the project's version as they
# stand in the source (no placeholder left for the build to fill in).
set -uo pipefail
export LC_ALL=C

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${KVT:?KVT must name the kvt program}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/docs-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
man_dir=$VANDREL_SOURCE_DIR/man

# section PAGE NAME: the text of one section of a page, "\-" read as "-".
section() {
  sed -n "/^\.SH $2\$/,/^\.SH /p" "$man_dir/$1" | sed 's/\\-/-/g'
}

# --- Versions.
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' "$VANDREL_SOURCE_DIR/CMakeLists.txt")
for page in vandrel.1 kvt.1; do
  grep -q "^\.TH [A-Z]* 1 \"\" \"Vandrel $version\"" "$man_dir/$page" ||
    fail "$page: its .TH line does not carry the version $version: $(grep '^\.TH' "$man_dir/$page")"
  ! grep -n '@[A-Z_]*@' "$man_dir/$page" || fail "$page: a placeholder is left in the page"
done

# --- vandrel: options and styles of --help.
# Read in UTF-8: a Shift-JIS second byte can be an ASCII letter.
"$VANDREL" --help >"$work/help.sjis" || fail "vandrel --help: exit status $?"
iconv -f CP932 -t UTF-8 "$work/help.sjis" >"$work/help.txt" || fail "vandrel --help is not Shift-JIS"
options=$(section vandrel.1 OPTIONS)
synopsis=$(section vandrel.1 SYNOPSIS)
count=0
for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u) \
              $(grep -oE -- '(^|[ ,])-[a-zA-Z]([ ,]|$)' "$work/help.txt" | tr -d ' ,' | sort -u); do
  count=$((count + 1))
  grep -qF -- "$option" <<<"$options" || fail "vandrel.1: OPTIONS does not describe $option"
done
[ "$count" -ge 4 ] || fail "vandrel --help: only $count options found"
grep -qF -- "-h" <<<"$synopsis" || fail "vandrel.1: SYNOPSIS lacks -h"
# The style words: the capitals on the lines that speak of styles, but the
# "DB" of "DBスタイル".
style_word=スタイル
styles=$(section vandrel.1 STYLES)
count=0
for style in $(grep -F "$style_word" "$work/help.txt" | grep -oE '[A-Z][A-Z]+' | grep -vx DB | sort -u); do
  count=$((count + 1))
  grep -qw -- "$style" <<<"$styles" || fail "vandrel.1: STYLES does not name $style"
done
[ "$count" -ge 5 ] || fail "vandrel --help: only $count style words found"

# --- kvt: commands of --help and the options of each command.
"$KVT" --help >"$work/kvt-help.txt" || fail "kvt --help: exit status $?"
commands=$(sed -n '/^Commands:/,/^$/p' "$work/kvt-help.txt" | grep -oE '^  [a-z][a-z-]*' | tr -d ' ')
[ "$(wc -w <<<"$commands")" -ge 6 ] || fail "kvt --help: commands not found: $commands"
kvt_commands=$(section kvt.1 COMMANDS)
kvt_synopsis=$(section kvt.1 SYNOPSIS)
for command in $commands; do
  grep -qE "^\.BI? $command( |$)" <<<"$kvt_commands" || fail "kvt.1: COMMANDS does not describe $command"
  grep -qE "^\.B kvt $command( |$)" <<<"$kvt_synopsis" || fail "kvt.1: SYNOPSIS lacks $command"
  "$KVT" "$command" --help >"$work/kvt-$command.txt" 2>&1
  for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/kvt-$command.txt" | sort -u); do
    grep -qF -- "$option" <<<"$(sed 's/\\-/-/g' "$man_dir/kvt.1")" || fail "kvt.1: $command's $option is missing"
  done
done

finish_checks "manual pages"
