#!/usr/bin/env bash
# Cross-builds the library, its tools, tests, examples and benchmarks for
# Linux on another CPU (warnings are errors) and runs every test under
# qemu-user: each test program with its cases, children included (the tests
# start vesk-cloud, veskctl and copies of themselves through the emulator
# the build names), then the tests that are no test program of their own
# (the C caller, the README's C example, the export list, the web view).
#   tools/test-cross.sh ARCH [build-dir]      (ARCH: a Debian architecture: arm64, s390x, ...)
# The sysroot is made once and cached (tools/setup-cross.sh). Cases left out
# under an emulator are listed with their reasons in tests/cross_excluded.txt
# and printed under the table. VESK_KILL_ROUNDS is passed on to the kill
# tests (500 kills unless set).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:?usage: tools/test-cross.sh ARCH [build-dir]}"
build="$(mkdir -p "${2:-$top/build-cross-$arch}" && cd "${2:-$top/build-cross-$arch}" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
start=$(date +%s)

# The native tools the tests use (openssl for test certificates, chromium
# for the web view), then the cross tool chain and the sysroot.
bash "$top/tools/setup.sh"
bash "$top/tools/setup-cross.sh" "$arch"
echo "== sysroot ready after $(($(date +%s) - start)) s"

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/linux-cross.cmake" \
  -DVESK_CROSS_ARCH="$arch" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_TESTS=ON \
  -DVESK_BUILD_BENCH=ON -DVESK_INSTALL=OFF -DVESK_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
echo "== built after $(($(date +%s) - start)) s"

# The emulator and its options, as the build names them for the tests
# (tests/support/emulator.h).
mapfile -t runner < <(grep -o '"[^"]*"' "$build/tests/generated/vesk_test_emulator.h" | tr -d '"')
if [ "${#runner[@]}" -eq 0 ]; then
  echo "test-cross: the build names no emulator (CMAKE_CROSSCOMPILING_EMULATOR)" >&2
  exit 1
fi
qemu="$(basename "${runner[0]}")"

echo "== test programs under $qemu ($arch)"
excluded="$top/tests/cross_excluded.txt"
results="$build/cross-results"
rm -rf "$results"
mkdir -p "$results"
# Rows of the exclusion list that hold for this architecture:
#   <arch or *> <program> <pattern>  # reason
rows="$(awk -v a="$arch" '$1 !~ /^#/ && NF >= 3 && ($1 == a || $1 == "*")' "$excluded")"
mapfile -t programs < <(find "$build" -name 'vesk_*_tests' -type f -perm -u+x | sort)

run_one() { # program: runs it under the emulator, its report and log in $results
  local exe="$1" name skip filter
  name="$(basename "$exe")"
  skip="$(echo "$rows" | awk -v p="$name" '$2 == p {printf "%s%s", sep, $3; sep = ":"}')"
  filter="*"
  [ -n "$skip" ] && filter="*-$skip"
  local status=0
  (cd "$(dirname "$exe")" && timeout 1500 "${runner[@]}" "$exe" --gtest_filter="$filter" \
    --gtest_output="xml:$results/$name.xml" >"$results/$name.log" 2>&1) || status=$?
  echo "$status" >"$results/$name.status"
}
export -f run_one
export results rows
export VESK_KILL_ROUNDS="${VESK_KILL_ROUNDS:-}"
# The longest programs first, so the last to start are short ones.
printf '%s\n' "${programs[@]}" | awk -F/ '{print ($NF ~ /usage|cloud_process|cloud_integration|soak|transport|cli/ ? 0 : 1), $0}' |
  sort -s -k1,1n | cut -d' ' -f2- |
  RUNNER="$(printf '%s\n' "${runner[@]}")" xargs -P "$jobs" -I{} bash -c \
    'mapfile -t runner <<<"$RUNNER"; run_one "$1"' _ {}

failed=0
total_ran=0 total_passed=0
printf '%-32s %6s %6s %6s %8s\n' program ran passed failed excluded
for exe in "${programs[@]}"; do
  name="$(basename "$exe")"
  report="$results/$name.xml"
  status="$(cat "$results/$name.status")"
  ran=0 fails=0
  if [ -f "$report" ]; then
    ran="$(grep -m1 '<testsuites' "$report" | sed -E 's/.* tests="([0-9]+)".*/\1/')"
    fails="$(grep -m1 '<testsuites' "$report" | sed -E 's/.* failures="([0-9]+)".*/\1/')"
    skipped="$(grep -c '<skipped' "$report" || true)"
    ran=$((ran - skipped))
  fi
  n_skip="$(echo "$rows" | awk -v p="$name" '$2 == p' | wc -l)"
  printf '%-32s %6s %6s %6s %8s\n' "$name" "$ran" "$((ran - fails))" "$fails" "$n_skip"
  total_ran=$((total_ran + ran))
  total_passed=$((total_passed + ran - fails))
  if [ "$status" -ne 0 ] || [ ! -f "$report" ]; then
    failed=1
    grep -E '^\[  FAILED  \]|Failure' "$results/$name.log" | head -20 >&2 || true
    if [ -f "$report" ]; then
      echo "$name: exit status $status" >&2
    else
      echo "$name: no report (exit $status$([ "$status" -eq 124 ] && echo ", timed out"))" >&2
      tail -5 "$results/$name.log" >&2
    fi
  fi
done

# The other tests ctest knows: those whose name is no test case of a
# program above; ctest starts their programs through the emulator.
others="$(ctest --test-dir "$build" -N | sed -nE 's/^ *Test +#[0-9]+: //p' |
  grep -vE '\.|^vesk_[a-z_]+_tests$' | paste -sd'|' || true)"
if [ -n "$others" ]; then
  for t in ${others//|/ }; do
    status=0
    ctest --test-dir "$build" -R "^$t\$" --timeout 600 --output-on-failure >"$results/$t.log" 2>&1 ||
      status=$?
    printf '%-32s %6s %6s %6s %8s\n' "$t" 1 "$((status == 0 ? 1 : 0))" "$((status == 0 ? 0 : 1))" 0
    total_ran=$((total_ran + 1))
    if [ "$status" -eq 0 ]; then
      total_passed=$((total_passed + 1))
    else
      failed=1
      tail -20 "$results/$t.log" >&2
    fi
  done
fi

if [ -n "$rows" ]; then
  echo "== left out under $qemu ($arch):"
  echo "$rows" | sed -E 's/^[^ ]+ +([^ ]+) +([^ ]+) *# */  \1 \2: /'
fi
echo "$arch: $total_passed passed, $((total_ran - total_passed)) failed"
echo "== done in $(($(date +%s) - start)) s"
exit "$failed"
