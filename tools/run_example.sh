#!/usr/bin/env bash
# Builds the library and runs the quickstart example against it.
#   tools/run_example.sh [extra configuration pairs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$top/tools/setup.sh"
cmake -S "$top" -B "$build" -DVESK_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$build" -j"$jobs" --target quickstart
mkdir -p /tmp/vesk-quickstart
"$build/quickstart" "$@"
