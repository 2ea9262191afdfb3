#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   tools/test.sh [build-dir] [sanitizers]
# sanitizers: empty, "address,undefined" or "thread".
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
sanitize="${2:-}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$top/tools/setup.sh" test
cmake -S "$top" -B "$build" -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=ON -DVESK_WERROR=ON -DVESK_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
