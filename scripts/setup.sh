#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, testing and running the demo need on Debian 12.
# Safe to run again: when everything is present it installs nothing and
# touches no network.
set -euo pipefail

packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libcurl4-openssl-dev libssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3 openssl ca-certificates
          iproute2 util-linux nftables dpkg-dev file lintian valgrind curl tinyproxy
          python3-venv python3-wheel-whl mono-mcs mono-runtime ca-certificates-mono)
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

# Debian 12 has no yyjson; Debian unstable packages it with no dependency
# beyond libc. Fetch the two .deb files through a private apt state so the
# machine's own sources and pins stay exactly as they are.
archive_uri() {
  # The main Debian archive this machine already uses (not the security one).
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$f"
  done
}
uri=$(archive_uri | grep -v -- '-security' | head -n 1)
if [ -z "$uri" ]; then
  echo "setup: no Debian archive found in the apt configuration" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri sid main" \
  >"$work/sources.list"
private=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
         -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")

echo "setup: fetching yyjson from Debian unstable"
as_root apt-get "${private[@]}" update -q
(cd "$work" && as_root apt-get "${private[@]}" download libyyjson0 libyyjson-dev)
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q \
  "$work"/libyyjson0_*.deb "$work"/libyyjson-dev_*.deb

if ! have_yyjson; then
  echo "setup: yyjson $yyjson_min or later could not be installed" >&2
  exit 1
fi
