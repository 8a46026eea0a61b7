#!/usr/bin/env bash
# examples/score_iris_sqlite.sh: the sample's statement run in SQLite on the
# sample's data scores each leaf with the counts the rule table was made
# from (50 / 47+1 / 2+4 / 1+45 flowers).
set -uo pipefail
export LC_ALL=C

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

if ! command -v sqlite3 >/dev/null; then
  echo "the sqlite3 shell is missing: skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/score-iris-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

VANDREL="$VANDREL" bash "$VANDREL_SOURCE_DIR/examples/score_iris_sqlite.sh" >"$work/got.txt" 2>"$work/err.txt"
status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err.txt")"
# The columns without their padding.
awk 'NR != 2 { $1 = $1; print }' "$work/got.txt" >"$work/got-fields.txt"
cat >"$work/want.txt" <<'TABLE'
predicted Prob_setosa Prob_versicolor Prob_virginica actual flowers
setosa 1.0 0.0 0.0 setosa 50
versicolor 0.0 0.979167 0.0208333333333333 versicolor 47
versicolor 0.0 0.979167 0.0208333333333333 virginica 1
virginica 0.0 0.333333 0.666667 versicolor 2
virginica 0.0 0.333333 0.666667 virginica 4
virginica 0.0 0.0217391304347826 0.978261 versicolor 1
virginica 0.0 0.0217391304347826 0.978261 virginica 45
TABLE
same_bytes "leaves against actual species" "$work/want.txt" "$work/got-fields.txt"

finish_checks "iris scored in SQLite"
