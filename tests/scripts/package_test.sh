#!/usr/bin/env bash
# Installing and packaging: `cmake --install` puts the programs, their
# manual pages and the sample where they belong; the Debian package made by
# cpack holds the same, names its library dependencies, and its vandrel,
# unpacked into a throwaway root, converts the sample exactly as the build's
# program does.
set -uo pipefail
export LC_ALL=C

: "${VANDREL:?VANDREL must name the vandrel program}"
: "${KVT:?KVT must name the kvt program}"
: "${VANDREL_BINARY_DIR:?VANDREL_BINARY_DIR must name the build folder}"
: "${VANDREL_SOURCE_DIR:?VANDREL_SOURCE_DIR must name the source tree}"
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

for tool in cpack dpkg-deb; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is missing: skipped"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' "$VANDREL_SOURCE_DIR/CMakeLists.txt")
# The sample: every file that examples/README.md names.
installed_files="bin/vandrel bin/kvt share/man/man1/vandrel.1 share/man/man1/kvt.1
  share/doc/vandrel/README.md share/doc/vandrel/examples/README.md"
for f in $(grep -oE '[A-Za-z_]+\.(csv|kvt|pmml|sh)\b' "$VANDREL_SOURCE_DIR/examples/README.md" | sort -u); do
  installed_files="$installed_files share/doc/vandrel/examples/$f"
done
[ "$(wc -w <<<"$installed_files")" -ge 11 ] || fail "examples/README.md: too few sample files found: $installed_files"

# --- cmake --install into a prefix of its own.
cmake --install "$VANDREL_BINARY_DIR" --prefix "$work/prefix" >install.log 2>&1 ||
  fail "cmake --install: $(tail -3 install.log)"
for f in $installed_files; do
  [ -f "prefix/$f" ] || fail "cmake --install: $f missing"
done
grep -q "^\.TH VANDREL 1 \"\" \"Vandrel $version\"" prefix/share/man/man1/vandrel.1 ||
  fail "vandrel.1 does not carry the version $version"
if command -v groff >/dev/null; then
  for page in vandrel kvt; do
    warnings=$(groff -man -Tutf8 -ww -z "prefix/share/man/man1/$page.1" 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  done
fi

# --- The Debian package.
cpack -G DEB -B "$work/pkg" --config "$VANDREL_BINARY_DIR/CPackConfig.cmake" >cpack.log 2>&1 ||
  fail "cpack: $(tail -5 cpack.log)"
deb=$(ls pkg/vandrel_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "no package vandrel_${version}_*.deb: $(ls pkg)"
  finish_checks "package"
fi
[ "$(dpkg-deb -f "$deb" Package)" = vandrel ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
if command -v dpkg-shlibdeps >/dev/null; then
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no library dependencies: $(dpkg-deb -f "$deb" Depends)"
fi

dpkg -x "$deb" root || fail "dpkg -x"
for f in $installed_files; do
  [ -f "root/usr/$f" ] || fail "package: /usr/$f missing"
done

# The installed programs against the build's, on the installed sample.
sample=$work/root/usr/share/doc/vandrel/examples/iris_rules.kvt
cmp -s "$sample" "$VANDREL_SOURCE_DIR/examples/iris_rules.kvt" || fail "packaged sample differs"
mkdir -p build-run/user installed-run/user
(cd build-run && "$VANDREL" IrisIn "$sample" IrisOut iris.sql user "" 0.0 0 ORACLE >console.txt)
[ $? = 0 ] || fail "build's vandrel on the sample"
(cd installed-run && "$work/root/usr/bin/vandrel" IrisIn "$sample" IrisOut iris.sql user "" 0.0 0 ORACLE >console.txt)
[ $? = 0 ] || fail "installed vandrel on the sample"
same_bytes "installed vandrel, console" build-run/console.txt installed-run/console.txt
same_bytes "installed vandrel, SQL file" build-run/iris.sql installed-run/iris.sql
[ "$(root/usr/bin/vandrel --version)" = "vandrel $version" ] || fail "installed vandrel --version"
[ "$(root/usr/bin/kvt --version)" = "kvt $version" ] || fail "installed kvt --version"
"$KVT" dump "$sample" >build-dump.csv
root/usr/bin/kvt dump "$sample" >installed-dump.csv || fail "installed kvt dump"
same_bytes "installed kvt dump" build-dump.csv installed-dump.csv

# The installed scoring script runs where it is installed, with the
# installed vandrel.
if command -v sqlite3 >/dev/null; then
  PATH="$work/root/usr/bin:$PATH" bash root/usr/share/doc/vandrel/examples/score_iris_sqlite.sh \
    >installed-score.txt 2>installed-score.err || fail "installed score_iris_sqlite.sh: $(cat installed-score.err)"
  awk '{ $1 = $1; print }' installed-score.txt |
    grep -qx 'virginica 0.0 0.0217391304347826 0.978261 virginica 45' ||
    fail "installed score_iris_sqlite.sh: $(cat installed-score.txt)"
fi

finish_checks "package"
