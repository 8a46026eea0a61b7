# Shared by the shell tests: counting failures, comparing files byte for
# byte, and the closing line. Sourced, never run by itself.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# same_bytes NAME EXPECTED_FILE ACTUAL_FILE
same_bytes() {
  if ! cmp -s "$2" "$3"; then
    fail "$1: $3 differs from $2"
    diff <(od -c "$2") <(od -c "$3") | head -20 >&2
  fi
}

# finish_checks WHAT: exits 1 when any check failed.
finish_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}
