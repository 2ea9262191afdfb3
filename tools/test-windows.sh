#!/usr/bin/env bash
# Cross-builds the library for Windows (mingw-w64) and runs it under Wine:
# the test programs, the export comparison of vesk.dll with the Linux list,
# and the quickstart .exe against the native vesk-cloud on loopback. Then it
# installs the Windows kit, packs it as <build-dir>/vesk-<version>-win64.zip,
# and builds tests/consumer from the unpacked zip with find_package under the
# mingw tool chain and runs it under Wine against the same vesk-cloud.
#   tools/test-windows.sh [build-dir]
# The Windows dependencies are built once into <build-dir>/deps
# (tools/setup-windows.sh); Wine keeps its prefix in <build-dir>/wineprefix.
set -euo pipefail
. "$(dirname "$0")/cloud_line.sh"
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
  -DVESK_BUILD_TESTS=ON -DVESK_BUILD_CLOUD=OFF -DVESK_INSTALL=ON -DVESK_BUILD_CLI=ON \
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
line="$(cloud_line "$log" "$pid")"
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
if [ "$status" -ne 0 ]; then
  echo "test-windows: quickstart.exe failed ($status)" >&2
  failed=1
fi

echo "== the Windows kit: cmake --install, packed as a zip (after $(($(date +%s) - start)) s)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")"
kitname="vesk-$version-win64"
zip="$build/$kitname.zip"
rm -rf "$build/kit" "$build/unpacked" "$zip"
cmake --install "$win" --prefix "$build/kit/$kitname" >"$build/kit-install.log"
(cd "$build/kit" && zip -qr "$zip" "$kitname")
unzip -l "$zip" | tee "$build/kit-contents.txt"
mkdir -p "$build/unpacked"
(cd "$build/unpacked" && unzip -q "$zip")
kit="$build/unpacked/$kitname"
for f in bin/vesk.dll bin/vesk.dll.debug bin/veskctl.exe lib/libvesk.dll.a lib/vesk.lib lib/vesk.def \
  include/vesk.h lib/cmake/vesk/veskConfig.cmake lib/pkgconfig/vesk.pc share/doc/vesk/LICENSE \
  share/doc/vesk/docs/windows.md; do
  [ -f "$kit/$f" ] || { echo "test-windows: the kit lacks $f" >&2; failed=1; }
done
objdump_w=x86_64-w64-mingw32-objdump
if "$objdump_w" -h "$kit/bin/vesk.dll" | grep -q '\.debug_'; then
  echo "test-windows: bin/vesk.dll is not stripped" >&2
  failed=1
fi
link="$("$objdump_w" -s -j .gnu_debuglink "$kit/bin/vesk.dll" 2>/dev/null | grep -c 'vesk.dll.debu' || true)"
[ "$link" -gt 0 ] || { echo "test-windows: bin/vesk.dll names no vesk.dll.debug" >&2; failed=1; }
echo "vesk.dll: $(stat -c %s "$kit/bin/vesk.dll") bytes stripped, $(stat -c %s "$win/vesk.dll") built"
echo "DLLs vesk.dll imports: $("$objdump_w" -p "$kit/bin/vesk.dll" | awk '/DLL Name:/ {print $3}' |
  sort | tr '\n' ' ')"
# vesk.def names exactly the exports of vesk.dll.
awk 'f && NF {print $1} /^EXPORTS/ {f = 1}' "$kit/lib/vesk.def" | sort >"$build/exports-def.txt"
if ! diff -u "$build/exports-windows.txt" "$build/exports-def.txt"; then
  echo "test-windows: vesk.def and vesk.dll name different exports" >&2
  failed=1
fi

echo "== tests/consumer built from the unpacked kit with find_package, run under Wine"
consumer="$build/consumer"
rm -rf "$consumer"
cmake -S "$top/tests/consumer" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -Dvesk_DIR="$kit/lib/cmake/vesk" >/dev/null
cmake --build "$consumer" >/dev/null
# What an application ships: its .exe and vesk.dll beside it.
cp "$kit/bin/vesk.dll" "$consumer/"
cstate="$build/consumer-state"
rm -rf "$cstate"
mkdir -p "$cstate"
cstatus=0
(cd "$consumer" && timeout 300 "$wine" ./consumer.exe "$(winpath "$cstate")" "$line") || cstatus=$?
if [ "$cstatus" -ne 0 ]; then
  echo "test-windows: consumer.exe from the kit failed ($cstatus)" >&2
  failed=1
fi
# pkg-config, the plain mingw command of the docs.
pcl="$build/consumer-pc"
rm -rf "$pcl"
mkdir -p "$pcl/state"
# shellcheck disable=SC2046
x86_64-w64-mingw32-gcc-posix -std=c99 -DVESK_CONSUMER_NO_MKDTEMP -o "$pcl/consumer.exe" \
  "$top/tests/consumer/consumer.c" $(PKG_CONFIG_LIBDIR="$kit/lib/pkgconfig" pkg-config --cflags --libs vesk)
cp "$kit/bin/vesk.dll" "$pcl/"
(cd "$pcl" && timeout 300 "$wine" ./consumer.exe "$(winpath "$pcl/state")") || {
  echo "test-windows: consumer.exe linked through the kit's vesk.pc failed" >&2
  failed=1
}
# vesk.lib as the other compiler's linker takes it: clang in its mode and
# lld-link, no C runtime, kernel32.lib written from a three-name list.
msvc="$build/consumer-msvc"
rm -rf "$msvc"
mkdir -p "$msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\n  GetStdHandle\n  WriteFile\n  ExitProcess\n' >"$msvc/kernel32.def"
llvm-dlltool -m i386:x86-64 -d "$msvc/kernel32.def" -l "$msvc/kernel32.lib"
clang --target=x86_64-pc-windows-msvc -ffreestanding -fno-stack-protector -I"$kit/include" \
  -c "$top/tests/consumer/import_lib_consumer.c" -o "$msvc/consumer.obj"
lld-link /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib "/out:$msvc/consumer.exe" \
  "$msvc/consumer.obj" "$kit/lib/vesk.lib" "$msvc/kernel32.lib"
cp "$kit/bin/vesk.dll" "$msvc/"
(cd "$msvc" && timeout 60 "$wine" ./consumer.exe) || {
  echo "test-windows: the program linked against vesk.lib failed" >&2
  failed=1
}
(cd "$kit/bin" && timeout 60 "$wine" ./veskctl.exe version) || {
  echo "test-windows: the kit's veskctl.exe failed" >&2
  failed=1
}

kill -TERM "$pid"
wait "$pid" || true
trap - EXIT
echo "== what vesk-cloud received"
"$cloud" dump --data "$data" | tee "$build/quickstart-received.txt"
if ! grep -qi "record" "$build/quickstart-received.txt"; then
  echo "test-windows: no usage record reached vesk-cloud" >&2
  failed=1
fi
if ! grep -q "consumer-group" "$build/quickstart-received.txt"; then
  echo "test-windows: the consumer's group did not reach vesk-cloud" >&2
  failed=1
fi
echo "== the kit: $zip ($(stat -c %s "$zip") bytes)"
echo "== done in $(($(date +%s) - start)) s"
exit "$failed"
