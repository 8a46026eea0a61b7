#!/usr/bin/env bash
# Scores the iris sample in SQLite with the sample's rules: loads
# examples/iris.csv into a table, converts examples/iris_rules.kvt into its
# bare statement (ORACLE style, --select-only: a plain SELECT ... FROM, for
# embedding in other SQL), runs the statement on the
# table and prints how many flowers of each actual species each leaf of the
# tree predicts.
#
#   bash examples/score_iris_sqlite.sh
#
# Needs the sqlite3 shell (Debian: sqlite3) and the vandrel program: the one
# built by the README's first command, else the installed one (or the one
# that VANDREL names). Installed, the script runs from
# /usr/share/doc/vandrel/examples as well.
#
# The statement names the columns as the rule table does, with "." turned
# into "_" (Petal.Length becomes Petal_Length), so the table gets those names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vandrel=${VANDREL:-$root/build/tool/vandrel}
if [ -z "${VANDREL:-}" ] && [ ! -x "$vandrel" ] && command -v vandrel >/dev/null; then
  vandrel=$(command -v vandrel)
fi
csv=$root/examples/iris.csv
rules=$root/examples/iris_rules.kvt

command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (Debian: apt install sqlite3)" >&2; exit 1; }
[ -x "$vandrel" ] || { echo "$vandrel is missing: build it first (see README.md)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/score-iris.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/user"

# The statement for target table IrisIn: with --select-only the SQL file
# holds it alone, without the guard that drops the result table and the
# creation that makes it again.
"$vandrel" --select-only IrisIn "$rules" IrisOut "$work/iris.sql" "$work/user" "" 0.0 0 ORACLE >/dev/null
statement=$(cat "$work/iris.sql")

# The table, with the names the statement expects.
names=$(head -n 1 "$csv" | tr . _)
[ "$names" = "Sepal_Length,Sepal_Width,Petal_Length,Petal_Width,Species" ] ||
  { echo "$csv: unexpected header $(head -n 1 "$csv")" >&2; exit 1; }

# The statement reads the table IrisIn. Run once per actual species, with
# IrisIn standing for that species' flowers, it tells what the rules predict
# for each of them.
parts=()
for species in $(tail -n +2 "$csv" | cut -d , -f 5 | sort -u); do
  parts+=("SELECT Species AS predicted, Prob_setosa, Prob_versicolor, Prob_virginica,
       '$species' AS actual
  FROM (WITH IrisIn AS (SELECT * FROM iris WHERE Species = '$species')
$statement)")
done
union=$(printf '%s\nUNION ALL\n' "${parts[@]}")
union=${union%UNION ALL}

sqlite3 :memory: <<SQL
CREATE TABLE iris (Sepal_Length REAL, Sepal_Width REAL, Petal_Length REAL, Petal_Width REAL,
                   Species TEXT);
.import --csv --skip 1 "$csv" iris
.headers on
.mode column
-- One line per leaf of the tree (its prediction and class probabilities)
-- and actual species.
SELECT predicted, Prob_setosa, Prob_versicolor, Prob_virginica, actual, count(*) AS flowers
  FROM ($union)
 GROUP BY predicted, Prob_setosa, Prob_versicolor, Prob_virginica, actual
 ORDER BY Prob_setosa DESC, Prob_virginica, actual;
SQL
