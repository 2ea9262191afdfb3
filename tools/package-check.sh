#!/usr/bin/env bash
# Builds the Debian packages the Debian way (dpkg-buildpackage with
# debhelper, debian/), checks them with lintian (no errors allowed), installs
# them, builds and runs tests/consumer against /usr (find_package and
# pkg-config, and against the installed vesk-cloud), and removes them again.
#   tools/package-check.sh [scratch-dir]
# The packages are built from a copy of the checkout in <scratch>/src and
# land in <scratch>: libvesk5, libvesk-dev and vesk-tools.
set -euo pipefail
. "$(dirname "$0")/cloud_line.sh"
top="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-$top/build-deb}"
jobs="$(nproc 2>/dev/null || echo 2)"
start=$(date +%s)
step() { echo "== $* ($(($(date +%s) - start)) s)"; }
fail() {
  echo "package-check: $*" >&2
  exit 1
}

bash "$top/tools/setup.sh" package

step "debian/ agrees with the project: version, and a symbols line per export"
version="$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
deb_version="$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)"
[ "${deb_version%%-*}" = "$version" ] ||
  fail "debian/changelog is at $deb_version, the project at $version (add a debian/changelog entry)"
names="$(mktemp -d)"
awk '/^[ \t]+[A-Za-z_][A-Za-z0-9_]*;/ {sub(/;/, ""); print $1}' "$top/src/exports.map" |
  LC_ALL=C sort >"$names/exports"
awk '/^ [^ ]+@VESK_[0-9.]+ / {sub(/@.*/, "", $1); print $1}' "$top/debian/libvesk5.symbols" |
  grep -v '^VESK_[0-9.]*$' | LC_ALL=C sort >"$names/symbols"
if ! diff -u --label src/exports.map --label debian/libvesk5.symbols "$names/exports" "$names/symbols"; then
  rm -rf "$names"
  fail "src/exports.map and debian/libvesk5.symbols differ: each export needs the line" \
    "' NAME@VESK_5 VERSION' (VERSION: the project version that first ships it) in the symbols file"
fi
rm -rf "$names"

step "dpkg-buildpackage -us -uc -b (parallel=$jobs)"
rm -rf "$scratch"
mkdir -p "$scratch/src"
# The checkout's files (tracked and new, not ignored), never its build trees.
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' |
    tar --null -T - -cf -) | tar -xf - -C "$scratch/src"
else
  tar -C "$top" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$scratch/src"
fi
(cd "$scratch/src" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" \
  dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1) || {
  grep -B2 -A30 -e 'dpkg-gensymbols' -e 'error' "$scratch/build.log" | tail -60 >&2
  fail "dpkg-buildpackage failed (log: $scratch/build.log)"
}
grep -A20 '^dpkg-gensymbols' "$scratch/build.log" || true
debs=()
for p in libvesk5 libvesk-dev vesk-tools; do
  f="$(ls "$scratch/${p}_"*.deb 2>/dev/null | head -1)"
  [ -n "$f" ] || fail "no ${p} package in $scratch"
  debs+=("$f")
  echo "$(basename "$f"): $(stat -c %s "$f") bytes"
  dpkg-deb -c "$f" | awk '{print "  " $NF}' | grep -v '/$'
done

step "lintian"
changes="$(ls "$scratch"/vesk_*.changes | head -1)"
lintian --info --display-info "$changes" | tee "$scratch/lintian.txt" || true
errors="$(grep -c '^E: ' "$scratch/lintian.txt" || true)"
warnings="$(grep -c '^W: ' "$scratch/lintian.txt" || true)"
echo "lintian: $errors errors, $warnings warnings"
[ "$errors" -eq 0 ] || fail "lintian reports $errors errors"

step "install the packages"
packages=(libvesk5 libvesk-dev vesk-tools)
apt_q() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() { apt_q purge "${packages[@]}" >/dev/null 2>&1 || true; }
trap cleanup EXIT
apt_q install --no-install-recommends "${debs[@]}" >/dev/null
dpkg-query -W "${packages[@]}"

step "tests/consumer against /usr: find_package, pkg-config, the installed vesk-cloud"
cmake -S "$top/tests/consumer" -B "$scratch/consumer" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
grep -q '/usr/lib/.*libvesk.so' "$scratch/consumer/CMakeFiles/consumer.dir/link.txt" ||
  fail "the consumer did not link /usr's libvesk.so"
"$scratch/consumer/consumer"
# shellcheck disable=SC2046
cc -std=c99 -o "$scratch/consumer-pc" "$top/tests/consumer/consumer.c" $(pkg-config --cflags --libs vesk)
"$scratch/consumer-pc"
data="$scratch/cloud"
mkdir -p "$data" "$scratch/state"
log="$data/vesk-cloud.log"
vesk-cloud --port 0 --data "$data" --app consumer-app:consumer-key >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; cleanup' EXIT
line="$(cloud_line "$log" "$pid")"
[ -n "$line" ] || { cat "$log" >&2; fail "the installed vesk-cloud did not start"; }
"$scratch/consumer/consumer" "$scratch/state" "$line"
kill -TERM "$pid"
wait "$pid" || true
vesk-cloud dump --data "$data" | grep -q consumer-group || fail "the consumer's group did not reach vesk-cloud"
veskctl version
veskctl decode "$scratch/state/VESK_USER_INFO" | grep -q '<UDID>' || fail "veskctl cannot read the consumer's state"
for page in /usr/share/man/man1/veskctl.1.gz /usr/share/man/man1/vesk-cloud.1.gz \
  /usr/share/bash-completion/completions/veskctl /usr/share/doc/libvesk-dev/docs/README.md; do
  [ -f "$page" ] || fail "$page is not installed"
done
echo "man(3) pages installed: $(find /usr/share/man/man3 -name 'vesk*' -o -name 'VESK*' -o -name 'isValidIdName*' | wc -l)"

step "remove the packages"
kill "$pid" 2>/dev/null || true
trap - EXIT
apt_q purge "${packages[@]}" >/dev/null
if dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -q 'install ok installed'; then
  fail "a package is still installed"
fi
[ ! -e /usr/include/vesk.h ] || fail "/usr/include/vesk.h is left behind"
step "package check passed"
