#!/usr/bin/env bash
# The README's first command on a machine without GoogleTest (nor expat and
# rapidjson, which a fresh machine lacks too): run, as the README writes
# it, in a fresh copy of the source tree, with them hidden from CMake. Configuring must say once that the tests are left out,
# nothing but the two programs may be built, and the sample must convert.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

# The command: the first indented line after the first paragraph that
# mentions it; GoogleTest hidden when it is configured.
command=$(awk '/^    cmake -S \. -B build / { sub(/^    /, ""); print; exit }' README.md)
[ -n "$command" ] || { echo "README.md: no first command found" >&2; exit 1; }
hidden=${command/cmake -S . -B build /cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_EXPAT=ON -DCMAKE_DISABLE_FIND_PACKAGE_RapidJSON=ON }
[ "$hidden" != "$command" ] || { echo "README.md: the first command does not configure build/" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/first-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$src" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$work" -xf -
cd "$work"
echo "== $hidden"
bash -c "$hidden" >run.log 2>&1 || { tail -30 run.log; echo "the README's first command failed" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$(grep -c 'GoogleTest not found: the tests are left out' run.log)" = 1 ] ||
  fail "configure did not say once that the tests are left out"
[ ! -e build/tests ] || fail "the tests were configured without GoogleTest"
built=$(find build -type f -perm -u+x -newer README.md ! -name '*.sh' ! -path '*/CMakeFiles/*' | sort)
[ "$built" = $'build/kvt/kvt\nbuild/tool/vandrel' ] || fail "built more than the two programs: $built"
grep -qx "IF OBJECT_ID (N'IrisOut', N'U') IS NOT NULL DROP TABLE IrisOut;" out/iris.sql ||
  fail "out/iris.sql lacks the guard"
grep -qx "FROM IrisIn;" out/iris.sql || fail "out/iris.sql lacks the statement"
grep -q -- '------------- Select ----------------------' run.log || fail "the statement was not printed"
[ "$failures" = 0 ] || exit 1
echo "first command without GoogleTest: all checks passed"
