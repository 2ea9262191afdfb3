#!/usr/bin/env bash
# Prepares the Windows cross build on a Debian 12 machine; idempotent.
#   tools/setup-windows.sh [build-dir]
# 1. Installs the mingw-w64 tool chain (POSIX thread model), Windows zlib,
#    Wine, llvm-dlltool (vesk.lib), clang and lld-link (the check of
#    vesk.lib) and zip (the kit) (as root, only what is missing).
# 2. Adds a deb-src entry for the Debian archive and suite the machine's own
#    apt sources already name, so `apt-get source` works.
# 3. Builds libcurl (Schannel TLS, zlib, no other optional library),
#    tinyxml2, cJSON and GoogleTest as static Windows libraries into
#    <build-dir>/deps/prefix. A second run finds the stamp and takes seconds.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$top/build-windows}" && cd "${1:-$top/build-windows}" && pwd)"
deps="$build/deps"
prefix="$deps/prefix"
jobs=6
triple=x86_64-w64-mingw32
toolchain="$top/cmake/mingw-w64-x86_64.cmake"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "setup-windows: needs root for: $*" >&2
    exit 1
  fi
}

# --- 1. packages -------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev cmake pkg-config
  googletest libcpp-httplib-dev libcli11-dev llvm clang lld zip unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- 2. deb-src entry ----------------------------------------------------------
# The machine's Debian suite and the archive its enabled deb entries name.
srcfile=/etc/apt/sources.list.d/vesk-deb-src.sources
if ! apt-cache showsrc tinyxml2 2>/dev/null | grep -q '^Package:'; then
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  entries="$(
    {
      # deb822 stanzas
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$srcfile" ] || continue
        awk -v RS= -v code="$codename" '
          /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled: *no/ {
            uris = ""; suites = ""; comps = ""; key = ""
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
              if (lines[i] ~ /^URIs:/) uris = substr(lines[i], 6)
              if (lines[i] ~ /^Suites:/) suites = substr(lines[i], 8)
              if (lines[i] ~ /^Components:/) comps = substr(lines[i], 12)
              if (lines[i] ~ /^Signed-By:/) key = substr(lines[i], 11)
            }
            m = split(suites, s, " ")
            for (j = 1; j <= m; j++) if (s[j] == code || index(s[j], code "-") == 1) {
              printf "Types: deb-src\nURIs:%s\nSuites: %s\nComponents:%s\n", uris, s[j], comps
              if (key != "") printf "Signed-By:%s\n", key
              printf "\n"
            }
          }' "$f"
      done
      # one-line entries
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v code="$codename" '
          $1 == "deb" {
            i = 2; opts = ""
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
            suite = $(i + 1)
            if (suite != code && index(suite, code "-") != 1) next
            comps = ""; for (k = i + 2; k <= NF; k++) comps = comps " " $k
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n\n", $i, suite, comps
          }' "$f"
      done
    }
  )"
  if [ -z "$entries" ]; then
    echo "setup-windows: no enabled deb entry for suite '$codename' in the apt sources" >&2
    exit 1
  fi
  printf '%s\n' "$entries" | as_root tee "$srcfile" >/dev/null
  as_root apt-get update -qq
fi

# --- 3. Windows builds of the libraries ----------------------------------------
# Header-only CLI11 (for veskctl.exe) is used as Debian ships it, from the
# prefix so the cross build never searches the build machine's /usr/include.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/CLI "$prefix/include/"
cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"

# cpp-httplib (the tests' loopback fake servers): Debian's -dev package ships
# it split over a shared library, so the whole header-only httplib.h comes
# from the source package. Fetched again only for a new Debian version.
httplib_version="$(apt-cache showsrc cpp-httplib | awk '/^Version:/ {print $2; exit}')"
if [ "$(cat "$prefix/include/.httplib-version" 2>/dev/null)" != "$httplib_version" ]; then
  rm -rf "$deps/src-httplib"
  mkdir -p "$deps/src-httplib"
  (cd "$deps/src-httplib" && apt-get source -qq cpp-httplib >/dev/null 2>apt-source.log) || {
    cat "$deps/src-httplib/apt-source.log" >&2
    exit 1
  }
  cp "$(find "$deps/src-httplib" -mindepth 2 -maxdepth 2 -name httplib.h | head -1)" "$prefix/include/"
  printf '%s\n' "$httplib_version" >"$prefix/include/.httplib-version"
fi

versions="$(for p in curl tinyxml2 cjson; do apt-cache showsrc "$p" | awk '/^Version:/ {print $2; exit}'; done)"
# The stamp names the sources, the compiler and this recipe itself.
stamp_text="$(printf '%s\n%s\n%s\n%s\n' "$(sha256sum <"$0")" "$versions" "$($triple-g++-posix -dumpversion)" \
  "$(dpkg-query -W -f='${Version}' googletest)")"
stamp="$prefix/.vesk-deps"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  exit 0
fi

rm -rf "$deps/src" "$deps"/build-* "$prefix/lib" "$prefix/bin"
mkdir -p "$deps/src" "$prefix"
(cd "$deps/src" && apt-get source -qq curl tinyxml2 cjson >/dev/null 2>"$deps/src/apt-source.log") || {
  cat "$deps/src/apt-source.log" >&2
  exit 1
}

cross_build() { # name source-dir cmake-options...
  local name="$1" src="$2"
  shift 2
  echo "setup-windows: building $name for Windows"
  cmake -S "$src" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVESK_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >"$deps/$name.log" 2>&1 &&
    cmake --build "$deps/build-$name" -j"$jobs" >>"$deps/$name.log" 2>&1 &&
    cmake --install "$deps/build-$name" >>"$deps/$name.log" 2>&1 || {
    tail -40 "$deps/$name.log" >&2
    exit 1
  }
}

srcdir() { find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

cross_build curl "$(srcdir curl)" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
  -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=OFF
# The generated link line names the tool chain's libraries by full path and
# the shared winpthread; the static build needs only these, by name.
sed -i -e 's|^Libs:.*|Libs: -L${libdir} -lcurl -lz -lws2_32 -lwinmm -lcrypt32 -lbcrypt -ladvapi32|' \
  -e 's|^Libs.private:.*|Libs.private:|' "$prefix/lib/pkgconfig/libcurl.pc"
cross_build tinyxml2 "$(srcdir tinyxml2)" -Dtinyxml2_BUILD_TESTING=OFF
cross_build cjson "$(srcdir cjson)" -DENABLE_CJSON_TEST=OFF -DENABLE_CJSON_UTILS=OFF \
  -DBUILD_SHARED_AND_STATIC_LIBS=OFF -DENABLE_CUSTOM_COMPILER_FLAGS=OFF \
  -DCMAKE_C_FLAGS=-DCJSON_HIDE_SYMBOLS
cross_build googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

printf '%s\n' "$stamp_text" >"$stamp"
