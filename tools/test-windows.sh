#!/usr/bin/env bash
# Cross-builds the library for Windows (mingw-w64) and runs it under Wine:
# the test programs, the export comparison of vesk.dll with the Linux list,
# and the quickstart .exe against the native vesk-cloud on loopback.
#   tools/test-windows.sh [build-dir]
# The Windows dependencies are built once into <build-dir>/deps
# (tools/setup-windows.sh); Wine keeps its prefix in <build-dir>/wineprefix.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$top/build-windows}" && cd "${1:-$top/build-windows}" && pwd)"
jobs=6
start=$(date +%s)

bash "$top/tools/setup-windows.sh" "$build"
echo "== dependencies ready after $(($(date +%s) - start)) s"

# Wine runs the Windows programs, also the ones the build itself runs (the
# man page of veskctl).
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
# Wine's drive Z: is the Unix root.
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || true

win="$build/main"
cmake -S "$top" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DVESK_WIN_PREFIX="$build/deps/prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_BUILD_TESTS=ON -DVESK_BUILD_CLOUD=OFF -DVESK_INSTALL=OFF -DVESK_BUILD_CLI=ON \
  -DVESK_WERROR=ON >/dev/null
cmake --build "$win" -j"$jobs"

echo "== vesk.dll exports against the symbol list of libvesk.so"
cmake -DLIB="$win/vesk.dll" -DMAP="$top/src/exports.map" -DOBJDUMP=x86_64-w64-mingw32-objdump \
  -P "$top/tests/header/check_dll_exports.cmake"
native="$build/native"
cmake -S "$top" -B "$native" -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_CLOUD=ON -DVESK_BUILD_CLI=OFF \
  -DVESK_INSTALL=OFF -DVESK_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target vesk vesk-cloud >/dev/null
nm -D --defined-only "$native/libvesk.so" | awk '$2 == "T" {sub(/@.*/, "", $3); print $3}' |
  sort >"$build/exports-linux.txt"
x86_64-w64-mingw32-objdump -p "$win/vesk.dll" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && NF == 0 {t = 0} t {print $NF}' |
  sort >"$build/exports-windows.txt"
if ! diff -u "$build/exports-linux.txt" "$build/exports-windows.txt"; then
  echo "test-windows: vesk.dll and libvesk.so export different names" >&2
  exit 1
fi
echo "vesk.dll and libvesk.so both export the same $(wc -l <"$build/exports-linux.txt") names"

echo "== test programs under Wine"
excluded="$top/tests/windows_excluded.txt"
failed=0
printf '%-24s %6s %6s %6s %8s\n' program ran passed failed excluded
for exe in "$win"/tests/vesk_*_tests.exe; do
  name="$(basename "$exe" .exe)"
  skip="$(awk -v p="$name" '$1 == p {printf "%s%s", sep, $2; sep = ":"}' "$excluded")"
  filter="*"
  [ -n "$skip" ] && filter="*-$skip"
  report="$win/tests/$name.xml"
  rm -f "$report"
  status=0
  (cd "$win/tests" && timeout 600 "$wine" "$exe" --gtest_filter="$filter" \
    --gtest_output="xml:$(winpath "$report")" >"$win/tests/$name.log" 2>&1) || status=$?
  ran=0 fails=0
  if [ -f "$report" ]; then
    ran="$(grep -m1 '<testsuites' "$report" | sed -E 's/.* tests="([0-9]+)".*/\1/')"
    fails="$(grep -m1 '<testsuites' "$report" | sed -E 's/.* failures="([0-9]+)".*/\1/')"
    skipped="$(grep -c '<skipped' "$report" || true)"
    ran=$((ran - skipped))
  fi
  n_skip=0
  [ -n "$skip" ] && n_skip="$(awk -v p="$name" '$1 == p' "$excluded" | wc -l)"
  printf '%-24s %6s %6s %6s %8s\n' "$name" "$ran" "$((ran - fails))" "$fails" "$n_skip"
  if [ "$status" -ne 0 ] || [ ! -f "$report" ]; then
    failed=1
    grep -E '^\[  FAILED  \]|Failure' "$win/tests/$name.log" | head -20 >&2 || true
    if [ -f "$report" ]; then
      echo "$name: exit status $status" >&2
    else
      echo "$name: no report (exit $status)" >&2
    fi
  fi
done

echo "== quickstart.exe under Wine against vesk-cloud on loopback"
data="$build/quickstart-cloud"
state="$build/quickstart-state"
rm -rf "$data" "$state"
mkdir -p "$data" "$state"
cloud="$native/cloud/vesk-cloud"
log="$data/vesk-cloud.log"
"$cloud" --port 0 --data "$data" --app quickstart-app:quickstart-key >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
line=""
for _ in $(seq 1 200); do
  line="$(grep -m1 '^cloudurl=' "$log" || true)"
  [ -n "$line" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$line" ]; then
  cat "$log" >&2
  echo "test-windows: vesk-cloud did not start" >&2
  exit 1
fi
"$cloud" addmodel --data "$data" --app quickstart-app --user demo-user --type vpr >/dev/null
winstate="$(winpath "$state")"
status=0
(cd "$win" && timeout 300 "$wine" ./quickstart.exe "$line,authpath=$winstate,logfilepath=$winstate") ||
  status=$?
kill -TERM "$pid"
wait "$pid" || true
trap - EXIT
echo "== what vesk-cloud received"
"$cloud" dump --data "$data" | tee "$build/quickstart-received.txt"
if [ "$status" -ne 0 ]; then
  echo "test-windows: quickstart.exe failed ($status)" >&2
  failed=1
fi
if ! grep -qi "record" "$build/quickstart-received.txt"; then
  echo "test-windows: no usage record reached vesk-cloud" >&2
  failed=1
fi
echo "== done in $(($(date +%s) - start)) s"
exit "$failed"
