#!/usr/bin/env bash
# Prepares the cross build for another Debian architecture on a Debian 12
# machine; idempotent.
#   tools/setup-cross.sh ARCH        (ARCH: a Debian architecture, e.g. arm64, s390x)
# 1. Installs the cross compiler of ARCH and qemu-user-static (as root, only
#    what is missing).
# 2. Builds a sysroot of Debian's own ARCH packages of the libraries the
#    build and its tests link (and their run-time dependencies), fetched with
#    `apt-get download` and unpacked with `dpkg-deb -x`. apt runs on a
#    private state of its own under the cache (lists, an empty package
#    status, ARCH as its only architecture), so nothing enters dpkg's
#    database and the machine's own apt and dpkg configuration never learns
#    of ARCH.
# 3. Caches it under $VESK_CROSS_CACHE (default /var/cache/vesk-cross), which
#    outlives a checkout: <cache>/ARCH/sysroot, with a stamp over this script
#    and the versions of the packages in it. A second run with the same
#    versions only refreshes apt's lists and takes seconds.
# Prints nothing but progress; cmake/linux-cross.cmake finds the sysroot in
# the same place.
set -euo pipefail
arch="${1:?usage: tools/setup-cross.sh ARCH (a Debian architecture, e.g. arm64)}"
cache="${VESK_CROSS_CACHE:-/var/cache/vesk-cross}"
dir="$cache/$arch"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "setup-cross: needs root for: $*" >&2
    exit 1
  fi
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# --- 1. packages -------------------------------------------------------------
if ! installed dpkg-dev; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev
fi
triple="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)"
# Debian names the cross compilers after the triple with '_' as '-'.
compiler="g++-${triple//_/-}"
packages=("$compiler" qemu-user-static cmake pkg-config libcli11-dev)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ "${#missing[@]}" -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- 2. apt's own view of ARCH -----------------------------------------------
# The machine's apt sources (the deb entries only), ARCH alone, and an empty
# status: apt neither reads nor changes what is installed.
as_root mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/debs"
as_root touch "$dir/apt/status"
apt_opts=(-o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
  -o "Dir::State::status=$dir/apt/status" -o "APT::Architecture=$arch"
  -o "APT::Architectures::=$arch" -o "Acquire::IndexTargets::deb-src::Sources::DefaultEnabled=false"
  -o "Acquire::Languages=none" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
as_root apt-get "${apt_opts[@]}" update -qq

# The libraries the build and the tests link, as the native build uses them
# (tools/setup.sh), with their dependencies. The C library and the C++
# run-time headers come with the cross compiler; the foreign run-time
# libraries (libc6, libstdc++6, ...) are kept, because the programs run under
# qemu with the sysroot as their root.
roots=(libcurl4-openssl-dev zlib1g-dev libtinyxml2-dev libcjson-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev libsqlite3-dev libcli11-dev libbenchmark-dev)
# What the compiler brings, and the packaging tools some libraries depend on
# for their maintainer scripts (which never run here).
skip=" libc6-dev libc-dev-bin linux-libc-dev libcrypt-dev libnsl-dev libtirpc-dev rpcsvc-proto
  libstdc++-12-dev libgcc-12-dev debconf perl-base dpkg install-info "
declare -A seen=()
queue=("${roots[@]}")
while [ "${#queue[@]}" -gt 0 ]; do
  for p in "${queue[@]}"; do seen[$p]=1; done
  next=()
  while read -r dep; do
    [ -n "${seen[$dep]:-}" ] && continue
    case "$skip" in *" $dep "*) continue ;; esac
    seen[$dep]=1
    next+=("$dep")
  done < <(apt-cache "${apt_opts[@]}" depends --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${queue[@]}" |
    awk '$1 ~ /^\|?(Pre)?Depends:$/ && $2 !~ /^</ {print $2}' | sort -u)
  queue=("${next[@]+"${next[@]}"}")
done
mapfile -t wanted < <(printf '%s\n' "${!seen[@]}" | sort)
versions="$(apt-cache "${apt_opts[@]}" policy "${wanted[@]}" |
  awk '/^[^ ]/ {sub(/:$/, ""); p = $1} $1 == "Candidate:" {print p, $2}')"
if echo "$versions" | grep -q ' (none)$'; then
  echo "setup-cross: no $arch version of: $(echo "$versions" | awk '$2 == "(none)" {print $1}')" >&2
  exit 1
fi

# --- 3. the sysroot ------------------------------------------------------------
stamp_text="$(printf '%s\n%s\n%s\n' "$(sha256sum <"$0")" "$arch" "$versions")"
if [ -f "$dir/sysroot/.vesk-sysroot" ] && [ "$(cat "$dir/sysroot/.vesk-sysroot")" = "$stamp_text" ]; then
  exit 0
fi
echo "setup-cross: fetching ${#wanted[@]} $arch packages"
# apt names a file <package>_<version>_<arch>.deb, the epoch's ':' as "%3a".
# Files of versions no longer wanted go; those already here stay.
want_files="$(echo "$versions" | awk '{v = $2; sub(/:/, "%3a", v); print $1 "_" v}')"
for f in "$dir/debs"/*.deb; do
  [ -e "$f" ] || continue
  echo "$want_files" | grep -qxF "$(basename "$f" | sed -E 's/_[^_]+\.deb$//')" || as_root rm -f "$f"
done
get=()
while read -r p v; do
  compgen -G "$dir/debs/${p}_${v/:/%3a}_*.deb" >/dev/null || get+=("$p=$v")
done <<<"$versions"
if [ "${#get[@]}" -gt 0 ]; then
  (cd "$dir/debs" && as_root apt-get "${apt_opts[@]}" download -qq "${get[@]}")
fi
new="$dir/sysroot.new"
as_root rm -rf "$new"
as_root mkdir -p "$new"
for f in "$dir/debs"/*.deb; do as_root dpkg-deb -x "$f" "$new"; done
# Documentation is of no use to the build.
as_root rm -rf "$new/usr/share/doc" "$new/usr/share/man" "$new/usr/share/info" "$new/usr/share/locale" "$new/usr/share/lintian"
# Links that name an absolute path point into the sysroot instead.
while IFS= read -r link; do
  target="$(readlink "$link")"
  case "$target" in /*) as_root ln -sfnr "$new$target" "$link" ;; esac
done < <(find "$new" -type l)
printf '%s\n' "$stamp_text" | as_root tee "$new/.vesk-sysroot" >/dev/null
as_root rm -rf "$dir/sysroot"
as_root mv "$new" "$dir/sysroot"
echo "setup-cross: sysroot of $arch ready in $dir/sysroot ($(du -sh "$dir/sysroot" | cut -f1))"
