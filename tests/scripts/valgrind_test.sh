#!/usr/bin/env bash
# The vandrel program under valgrind on the iris sample, as shipped
# (row-major) and column-major (which the load converts and rewrites): no
# invalid access, no use of undefined bytes, no leak, and the same SQL file
# as without valgrind.
set -euo pipefail
: "${VANDREL:?} ${VANDREL_SOURCE_DIR:?}"

if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing (apt-get install valgrind)" >&2
  exit 1
fi
# A sanitizer build cannot run under valgrind; the sanitizers check it.
if grep -q __asan_init "$VANDREL"; then
  echo "skipped: $VANDREL is built with AddressSanitizer"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user"

# The same table with its cells column by column and no marker.
python3 - "$VANDREL_SOURCE_DIR/examples/iris_rules.kvt" "$work/column_major.kvt" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
columns, rows = struct.unpack_from('<ii', data)
types = struct.unpack_from('<%di' % columns, data, 8)
widths = [8 if t == 3 else 4 for t in types]
at = 8 + 4 * columns
for _ in range(columns):
    at = data.index(b'\n', at) + 1
names_end, data_at = at, at + 16
row_width = sum(widths)
cells = b''
offset = 0
for w in widths:
    for r in range(rows):
        start = data_at + r * row_width + offset
        cells += data[start:start + w]
    offset += w
open(sys.argv[2], 'wb').write(data[:names_end] + cells + data[data_at + rows * row_width:])
PY
cp "$VANDREL_SOURCE_DIR/examples/iris_rules.kvt" "$work/row_major.kvt"

"$VANDREL" IrisIn "$work/row_major.kvt" IrisOut "$work/plain.sql" "$work/user" >/dev/null

for table in row_major column_major; do
  if ! valgrind -q --error-exitcode=1 --leak-check=full --track-origins=yes \
       "$VANDREL" IrisIn "$work/$table.kvt" IrisOut "$work/$table.sql" "$work/user" \
       >"$work/$table.out" 2>"$work/$table.valgrind"; then
    echo "valgrind reports errors for the $table table:" >&2
    cat "$work/$table.valgrind" >&2
    exit 1
  fi
  if [ -s "$work/$table.valgrind" ]; then
    echo "valgrind output for the $table table:" >&2
    cat "$work/$table.valgrind" >&2
    exit 1
  fi
  cmp "$work/plain.sql" "$work/$table.sql"
done
cmp "$work/row_major.kvt" "$VANDREL_SOURCE_DIR/examples/iris_rules.kvt"
cmp "$work/column_major.kvt" "$VANDREL_SOURCE_DIR/examples/iris_rules.kvt"  # rewritten row-major
if [ -n "$(ls -A "$work/user/temp/ds")" ]; then
  echo "scratch files left: $(ls "$work/user/temp/ds")" >&2
  exit 1
fi
echo "valgrind: no errors and no leaks for the row-major and column-major iris rule tables"
