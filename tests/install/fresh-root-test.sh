#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages of a folder made as the README says (the project's three and
# Debian unstable's libyyjson0) installed with apt into a fresh minimal root
# of a Debian release, with nothing else from unstable; there a C program
# built with pkg-config and Debian's python3 both use the library.
#   fresh-root-test.sh PACKAGE-DIR SUITE WORK   (as root)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
debian_root=$here/../../scripts/debian-root.sh
packages=$(cd "$1" && pwd)
suite=$2
mkdir -p "$3"
root=$(cd "$3" && pwd)/$suite

"$debian_root" remove "$root"
trap '"$debian_root" remove "$root"' EXIT
"$debian_root" make "$suite" "$root"
mkdir "$root/probe"
cp "$packages"/*.deb "$here"/fresh-root/probe.c "$here"/fresh-root/probe.py "$root/probe/"

# The folder's packages, and what building a C program takes; no -dev
# package of libcurl or yyjson.
"$debian_root" run "$root" sh -ec '
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    /probe/*.deb gcc libc6-dev pkg-config'
if "$debian_root" run "$root" dpkg-query -W -f '${Package} ${Status}\n' 2>/dev/null |
     grep -E '^(libyyjson-dev|libcurl[^ ]*-dev) .* installed$'; then
  echo "FAIL: installing the packages brought in the development files above" >&2
  exit 1
fi
# No network there: a login fails at once with libcurl's words.
"$debian_root" run "$root" unshare -n python3 -I /probe/probe.py /probe/probe.c
echo "the packages install and work on $suite"
