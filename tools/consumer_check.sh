#!/usr/bin/env bash
# Installs vesk into scratch prefixes, once shared and once static, and builds
# and runs the consumer of tests/consumer four ways against each:
# find_package, pkg-config, the plain compiler, and add_subdirectory.
# The static round installs with an absolute libdir and a non-default
# include directory, so both paths of the package files are exercised.
#   tools/consumer_check.sh [scratch-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-$top/build-consumer}"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 6 ] && jobs=6
cc="${CC:-cc}"
consumer="$top/tests/consumer"

bash "$top/tools/setup.sh" example
rm -rf "$scratch"
mkdir -p "$scratch"

step() { echo "== $*"; }
run_consumer() {  # binary, library dir for the loader, [state dir]
  LD_LIBRARY_PATH="$2${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$1" "${@:3}"
}

for kind in shared static; do
  prefix="$scratch/prefix-$kind"
  if [ "$kind" = shared ]; then
    shared=ON
    libdir_arg=()
    include_rel=include
  else
    shared=OFF
    libdir_arg=(-DCMAKE_INSTALL_LIBDIR="$prefix/abslib" -DCMAKE_INSTALL_INCLUDEDIR=include/vesk-5)
    include_rel=include/vesk-5
  fi

  step "$kind: install into $prefix (consumer-only configure)"
  # The shared round installs veskctl and, by default, vesk-cloud too; the
  # static one switches the emulator off.
  cli=OFF
  cloud_arg=(-DVESK_BUILD_CLOUD=OFF)
  [ "$kind" = shared ] && cli=ON && cloud_arg=()
  cmake -S "$top" -B "$scratch/lib-$kind" -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXAMPLES=OFF \
    -DVESK_BUILD_CLI=$cli -DVESK_WERROR=ON -DBUILD_SHARED_LIBS=$shared "${cloud_arg[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${libdir_arg[@]}" >/dev/null
  cmake --build "$scratch/lib-$kind" -j"$jobs" >/dev/null
  cmake --install "$scratch/lib-$kind" >/dev/null
  pc="$(find "$prefix" -name vesk.pc)"
  libdir="$(dirname "$(dirname "$pc")")"
  if [ "$kind" = shared ]; then
    test -e "$libdir/libvesk.so.5" || { echo "no libvesk.so.5 in $libdir"; exit 1; }
  else
    test -e "$libdir/libvesk.a" || { echo "no libvesk.a in $libdir"; exit 1; }
    ! ls "$libdir"/libvesk.so* >/dev/null 2>&1 || { echo "static install holds libvesk.so"; exit 1; }
  fi
  test -f "$prefix/$include_rel/vesk.h"
  test -f "$prefix/share/doc/vesk/LICENSE"
  if [ "$kind" = shared ]; then
    test -x "$prefix/bin/vesk-cloud" || { echo "the default install lacks bin/vesk-cloud"; exit 1; }
    test -f "$prefix/share/man/man1/vesk-cloud.1"
  else
    test ! -e "$prefix/bin/vesk-cloud" || { echo "VESK_BUILD_CLOUD=OFF installed vesk-cloud"; exit 1; }
  fi

  step "$kind: find_package(vesk 5)"
  # An absolute libdir lies outside the prefix's search paths: name the
  # package directory as such a consumer would.
  fp_args=(-DCMAKE_PREFIX_PATH="$prefix")
  [ "$kind" = static ] && fp_args=(-Dvesk_DIR="$libdir/cmake/vesk")
  cmake -S "$consumer" -B "$scratch/fp-$kind" "${fp_args[@]}" >/dev/null
  cmake --build "$scratch/fp-$kind" >/dev/null
  run_consumer "$scratch/fp-$kind/consumer" "$libdir"

  if [ "$kind" = shared ]; then
    step "$kind: documentation, examples and completion each in their place"
    doc="$prefix/share/doc/vesk"
    grep -q '^# vesk$' "$doc/README.md" || { echo "share/doc/vesk/README.md is not the README"; exit 1; }
    cmp -s "$top/docs/README.md" "$doc/docs/README.md" || { echo "no docs index in $doc/docs"; exit 1; }
    test -f "$doc/docs/veskctl.md"
    test -f "$doc/examples/quickstart.c"
    grep -q 'complete .*veskctl' "$prefix/share/bash-completion/completions/veskctl"

    step "$kind: installed veskctl over the files the consumer's library wrote"
    test -f "$prefix/share/man/man1/veskctl.1"
    mkdir -p "$scratch/state"
    run_consumer "$scratch/fp-$kind/consumer" "$libdir" "$scratch/state" >/dev/null
    "$prefix/bin/veskctl" decode "$scratch/state/VESK_USER_INFO" | grep -q '<UDID>'
    "$prefix/bin/veskctl" appfile add --authpath "$scratch/state" other-app other-key >/dev/null
    "$prefix/bin/veskctl" --json appfile list --show-secrets --authpath "$scratch/state" | grep -q '"other-key"'
  fi

  step "$kind: find_package refuses major version 6"
  mkdir -p "$scratch/v6-$kind"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(v6 LANGUAGES C)\nfind_package(vesk 6 QUIET)\nif(vesk_FOUND)\n  message(FATAL_ERROR "vesk 5 accepted as 6")\nendif()\n' \
    >"$scratch/v6-$kind/CMakeLists.txt"
  cmake -S "$scratch/v6-$kind" -B "$scratch/v6-$kind/build" "${fp_args[@]}" >/dev/null

  step "$kind: pkg-config"
  # shellcheck disable=SC2046
  "$cc" -std=c99 -o "$scratch/pc-$kind" "$consumer/consumer.c" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vesk)
  run_consumer "$scratch/pc-$kind" "$libdir"
  if grep -q '^URL:.*example' "$pc"; then echo "vesk.pc names a placeholder URL"; exit 1; fi

  if [ "$kind" = shared ]; then
    step "$kind: pkg-config of the same tree installed with --prefix elsewhere"
    moved="$scratch/prefix-moved"
    cmake --install "$scratch/lib-$kind" --prefix "$moved" >/dev/null
    moved_pc="$(find "$moved" -name vesk.pc)"
    if grep -q "$prefix" "$moved_pc"; then echo "vesk.pc names the configured prefix"; exit 1; fi
    moved_libdir="$(dirname "$(dirname "$moved_pc")")"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -o "$scratch/pc-moved" "$consumer/consumer.c" \
      $(PKG_CONFIG_PATH="$moved_libdir/pkgconfig" pkg-config --cflags --libs vesk)
    [ "$(PKG_CONFIG_PATH="$moved_libdir/pkgconfig" pkg-config --variable=includedir vesk)" \
      -ef "$moved/include" ] || { echo "vesk.pc of $moved names another include directory"; exit 1; }
    # The consumer runs against the moved copy of the library.
    run_consumer "$scratch/pc-moved" "$moved_libdir"
  fi

  step "$kind: plain compiler"
  if [ "$kind" = shared ]; then
    "$cc" -std=c99 -I"$prefix/$include_rel" -o "$scratch/cc-$kind" "$consumer/consumer.c" \
      -L"$libdir" -lvesk
  else
    "$cc" -std=c99 -I"$prefix/$include_rel" -o "$scratch/cc-$kind" "$consumer/consumer.c" \
      "$libdir/libvesk.a" -lcurl -ltinyxml2 -lcjson -lz -pthread -ldl -lstdc++
  fi
  run_consumer "$scratch/cc-$kind" "$libdir"

  step "$kind: add_subdirectory"
  sub="$scratch/sub-$kind"
  cmake -S "$consumer" -B "$sub" -DVESK_CONSUMER_MODE=subdirectory -DVESK_SOURCE_DIR="$top" \
    -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$sub/prefix" >/dev/null
  cmake --build "$sub" -j"$jobs" >/dev/null
  run_consumer "$sub/consumer" "$sub/vesk"
  # The parent's build type, its "all" and its install stay its own.
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$sub/CMakeCache.txt")"
  [ -z "$build_type" ] || { echo "subproject set CMAKE_BUILD_TYPE=$build_type"; exit 1; }
  if find "$sub" -name 'libvesk_internal.a' -o -name 'vesk_*_tests' -o -name veskctl | grep -q .; then
    echo "subproject built internal targets into the parent's all"; exit 1
  fi
  cmake --install "$sub" >/dev/null
  [ ! -e "$sub/prefix/include/vesk.h" ] || { echo "subproject installed itself"; exit 1; }
done

echo "== consumer check passed"
