#!/usr/bin/env bash
# Builds the library, the quickstart and vesk-cloud (nothing else: no tests,
# fuzzers, benchmarks or tools) in its own build directory, build-example/,
# starts the local cloud emulator vesk-cloud on a free loopback port, runs the quickstart example against it, prints what the
# emulator received and stops it.
#   tools/run_example.sh [extra configuration pairs]
# Extra pairs come after the emulator's and so replace them (for example a
# cloudurl of another service). VESK_CLOUD_ARGS adds arguments to vesk-cloud
# (for example "--tls" for HTTPS with its private CA).
set -euo pipefail
. "$(dirname "$0")/cloud_line.sh"
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-example"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 6 ] && jobs=6
data="$build/run-example-cloud"

bash "$top/tools/setup.sh" example
cmake -S "$top" -B "$build" -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DVESK_BUILD_FUZZ=OFF \
  -DVESK_BUILD_CLI=OFF -DVESK_BUILD_EXAMPLES=ON -DVESK_BUILD_CLOUD=ON >/dev/null
cmake --build "$build" -j"$jobs" --target vesk quickstart vesk-cloud
# The quickstart's state directory starts empty too, so every run shows the
# whole first-start flow (transaction id, settings, one record of each kind;
# a custom id once uploaded is not sent again from the same state).
rm -rf /tmp/vesk-quickstart
mkdir -p /tmp/vesk-quickstart

# A fresh emulator state for every run, kept afterwards for a look
# ("vesk-cloud dump --data $data").
rm -rf "$data"
mkdir -p "$data"
cloud="$build/cloud/vesk-cloud"
log="$data/vesk-cloud.log"
(umask 077 && : >"$log")  # the emulator prints the developer key: owner only
# The quickstart's own application key and developer key.
# shellcheck disable=SC2086
"$cloud" --port 0 --data "$data" --app quickstart-app:quickstart-key ${VESK_CLOUD_ARGS:-} \
  >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

line="$(cloud_line "$log" "$pid")"
if [ -z "$line" ]; then
  cat "$log" >&2
  echo "run_example: vesk-cloud did not print its configuration" >&2
  exit 1
fi

# The biometric demo deletes a voiceprint model of its user: enrol one, as a
# voiceprint library would have.
"$cloud" addmodel --data "$data" --app quickstart-app --user demo-user --type vpr >/dev/null

pairs="$line"
if [ $# -gt 0 ] && [ -n "$1" ]; then pairs="$pairs,$1"; fi
echo "== quickstart against vesk-cloud: $pairs"
status=0
"$build/quickstart" "$pairs" || status=$?

echo "== vesk-cloud answers"
kill -TERM "$pid"
wait "$pid" || true
trap - EXIT
grep -v -e '^cloudurl=' -e '^add to the configuration:' "$log" || true
echo "== what vesk-cloud received (vesk-cloud dump --data $data)"
"$cloud" dump --data "$data"
exit "$status"
