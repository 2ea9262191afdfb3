#!/usr/bin/env bash
# Installs the Debian packages a purpose needs; idempotent: packages already
# present are left alone. Needs root (or sudo).
#   tools/setup.sh [example|test|package|all]
# example  the library, the quickstart and vesk-cloud (tools/run_example.sh)
# test     also veskctl, the tests, benchmarks, fuzzers, clang, formatting and
#          the web view (tools/test.sh and the rest of .ci/run)
# package  example's list and the Debian packaging tools
#          (tools/package-check.sh)
# all      every list (the default)
# One package a line.
set -euo pipefail
purpose="${1:-all}"

# The library, the quickstart and vesk-cloud.
example=(
  build-essential
  cmake
  pkg-config
  libcurl4-openssl-dev
  zlib1g-dev
  libtinyxml2-dev
  libcjson-dev
  libcpp-httplib-dev
  libssl-dev
  libsqlite3-dev
  libcli11-dev
)

# veskctl, the test suite, benchmarks, fuzzers and lock analysis (clang),
# formatting, the web view.
test=(
  clang
  clang-format
  libclang-rt-14-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  openssl
  binutils
  chromium
  fonts-dejavu-core
  python3
  man-db
  groff-base
)

# The Debian packages (debian/).
package=(
  python3
  debhelper
  dpkg-dev
  fakeroot
  lintian
)

case "$purpose" in
  example) packages=("${example[@]}") ;;
  test) packages=("${example[@]}" "${test[@]}") ;;
  package) packages=("${example[@]}" "${package[@]}") ;;
  all) packages=("${example[@]}" "${test[@]}" "${package[@]}") ;;
  *)
    echo "setup.sh: unknown purpose '$purpose' (example, test, package or all)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
