#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The benchmarks are built too (not run) where Google Benchmark is
# installed, so that a change that breaks one is seen here.
bench=OFF
[ -e /usr/include/benchmark/benchmark.h ] && bench=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BENCH=$bench >/dev/null
# Without GoogleTest the build leaves the tests out; here they are the point.
if [ ! -e build/tests/CTestTestfile.cmake ]; then
  echo "GoogleTest is missing: install libgtest-dev and libgmock-dev (.ci/run installs all the test tools)" >&2
  exit 1
fi
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${VANDREL_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi

# The Windows programs: cross-built with mingw-w64 and tested under wine,
# when both are installed.
if [ "${VANDREL_SKIP_WINDOWS:-0}" != 1 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
  { command -v wine64 || command -v wine || [ -x /usr/lib/wine/wine64 ]; } >/dev/null; then
  bash scripts/windows_test.sh
fi

# A few minutes of fuzzing (clang, libFuzzer, both sanitizers): 45 s per
# target here; longer runs with bash scripts/fuzz.sh SECONDS.
if [ "${VANDREL_SKIP_FUZZ:-0}" != 1 ]; then
  if command -v clang++ >/dev/null || [ "${VANDREL_REQUIRE_DB:-0}" = 1 ]; then
    bash scripts/fuzz.sh "${VANDREL_FUZZ_SECONDS:-45}"
  else
    echo "fuzzing skipped: clang++ is missing"
  fi
fi
