#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, testing and running the demo need on Debian 12
# (bookworm) or 13 (trixie), under the names each release has.
# Safe to run again: when everything is present it installs nothing and
# touches no network.
set -euo pipefail

# libclang-rt-dev is the sanitizer and libFuzzer runtime of the release's
# default clang in both.
packages=(g++ clang libclang-rt-dev clang-format cmake ninja-build pkg-config libcurl4-openssl-dev libssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3 openssl ca-certificates
          iproute2 util-linux nftables dpkg-dev file lintian debootstrap valgrind curl tinyproxy
          python3-venv python3-setuptools-whl python3-wheel-whl mono-mcs mono-runtime ca-certificates-mono)
# mypy: the Python binding's test checks its example with mypy --strict.
packages+=(mypy)
# Node.js and npm (the Node.js package's tests; koffi comes from the npm
# registry). A nodejs from elsewhere that carries its own npm (NodeSource's
# conflicts with Debian's npm package) is used as it is.
packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
yyjson_min=0.12

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$p")
done

have_yyjson() {
  command -v pkg-config >/dev/null && pkg-config --atleast-version="$yyjson_min" yyjson
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q "${missing[@]}"
fi

if have_yyjson; then
  exit 0
fi

# Debian 12 has no yyjson and Debian 13 only 0.10; Debian unstable packages
# 0.12 with no dependency beyond libc, and it installs unchanged on both.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "${BASH_SOURCE[0]}")/fetch-unstable.sh" "$work" libyyjson0 libyyjson-dev
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q \
  "$work"/libyyjson0_*.deb "$work"/libyyjson-dev_*.deb

if ! have_yyjson; then
  echo "setup: yyjson $yyjson_min or later could not be installed" >&2
  exit 1
fi
