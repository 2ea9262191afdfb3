#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer with ASan and UBSan) and runs all
# of them at once, each for a bounded time, then prints a table of their
# executions and coverage.
#
#   tools/fuzz.sh [seconds]      seconds per target, default 60 (the CI run)
#
# Environment: VESK_FUZZ_BUILD_DIR (default build-fuzz), VESK_FUZZ_JOBS
# (build jobs, default 6). New corpus entries collect in
# <build>/fuzz-run/corpus/<target>/; inputs that made a target fail are kept
# in <build>/fuzz-run/found/<target>/. Copy such an input into
# tests/fuzz/found/<target>/ with the fix, so the replay test keeps it fixed.
# Exit status: 0 when every target ran its time without a fault.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VESK_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${VESK_FUZZ_JOBS:-6}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVESK_BUILD_FUZZ=ON \
  -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXAMPLES=OFF -DVESK_BUILD_BENCH=OFF -DVESK_BUILD_CLOUD=OFF -DVESK_BUILD_CLI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target vesk_fuzz_all >/dev/null

run="$build/fuzz-run"
mkdir -p "$run"
targets=()
for dir in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$dir")
  [ -x "$build/tests/fuzz/fuzz_$name" ] && targets+=("$name")
done
for bin in "$build"/tests/fuzz/fuzz_*; do
  name=${bin##*/fuzz_}
  [ "$name" = make_seeds ] && continue
  case " ${targets[*]} " in *" $name "*) ;; *) echo "fuzz_$name has no seed corpus" >&2; exit 1 ;; esac
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$run/corpus/$name" "$run/found/$name"
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$run/found/$name/" \
    "$run/corpus/$name" "$root/tests/fuzz/corpus/$name" >"$run/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
statuses=()
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then statuses+=(ok); else statuses+=(FAILED); failed=1; fi
done

printf '%-22s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  log="$run/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-22s %12s %8s %8s %8s  %s\n' "$name" "${execs:--}" "${cov:--}" "${ft:--}" \
    "${corp:--}" "${statuses[$i]}"
done
if [ "$failed" -ne 0 ]; then
  echo "faults found; inputs kept under $run/found/, logs in $run/*.log" >&2
  exit 1
fi
