#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing on Debian 12 (bookworm) or 13 (trixie), under the
# names each release has:
#   scripts/setup.sh          what building and testing everything needs
#                             (./scripts/test.sh runs this)
#   scripts/setup.sh --demo   only what ./scripts/demo.sh needs: a compiler,
#                             CMake, ninja, pkg-config, libcurl's, OpenSSL's
#                             and yyjson's development files, and what the
#                             stand-in service and its sandbox run
# Safe to run again: when everything is present it installs nothing and
# touches no network. apt's output goes into the log of the calling command
# (scripts/steps.sh), or build/setup.log.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"
steps_log setup

# The demo: the build, the sandbox (ip, unshare, openssl, curl-config) and
# the stand-in (python3, tinyproxy).
packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev libssl-dev python3 openssl
          ca-certificates iproute2 util-linux tinyproxy)
case "${1:-}" in
  --demo) ;;
  '')
    # libclang-rt-dev is the sanitizer and libFuzzer runtime of the
    # release's default clang in both.
    packages+=(clang libclang-rt-dev clang-format libgtest-dev libgmock-dev libbenchmark-dev
               nftables dpkg-dev file lintian debootstrap valgrind curl
               python3-venv python3-setuptools-whl python3-wheel-whl
               mono-mcs mono-runtime ca-certificates-mono)
    # mypy: the Python binding's test checks its example with mypy --strict.
    # git: the demo's tests copy the tree's tracked files.
    packages+=(mypy git)
    # Node.js and npm (the Node.js package's tests; koffi comes from the npm
    # registry). A nodejs from elsewhere that carries its own npm
    # (NodeSource's conflicts with Debian's npm package) is used as it is.
    packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *) echo "usage: $0 [--demo]" >&2; exit 64 ;;
esac
yyjson_min=0.12

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$p")
done

have_yyjson() {
  command -v pkg-config >/dev/null && pkg-config --atleast-version="$yyjson_min" yyjson
}

if [ ${#missing[@]} -gt 0 ]; then
  step "setup: reading Debian's package lists" apt_get -q update
  step "setup: installing ${#missing[@]} packages" \
    apt_get install -y -q "${missing[@]}"
fi

if have_yyjson; then
  exit 0
fi

# Debian 12 has no yyjson and Debian 13 only 0.10; Debian unstable packages
# 0.12 with no dependency beyond libc, and it installs unchanged on both.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step "setup: fetching yyjson from Debian unstable" \
  "$steps_root/scripts/fetch-unstable.sh" "$work" libyyjson0 libyyjson-dev
step "setup: installing yyjson" \
  apt_get install -y -q "$work"/libyyjson0_*.deb "$work"/libyyjson-dev_*.deb

if ! have_yyjson; then
  echo "setup: yyjson $yyjson_min or later could not be installed" >&2
  exit 1
fi
