#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages of a folder made as the README says (the project's three and
# Debian unstable's libyyjson0) installed with apt into a fresh minimal root
# of a Debian release, with nothing else from unstable; there a C program
# built with pkg-config and Debian's python3 both use the library, and so
# does the packed Node.js package when AUTH_CLIENT_NODE_PROJECT names it.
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

# install PACKAGES: the root's shell expands them (/probe/*.deb).
install() {
  "$debian_root" run "$root" sh -ec \
    "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $*"
}
"$debian_root" run "$root" sh -ec 'apt-get update -q >/dev/null'
install '/probe/*.deb'

# The Node.js package packed and installed with npm (tests/install/
# npm-pack-test.sh leaves its project in AUTH_CLIENT_NODE_PROJECT), run by
# the release's nodejs against the library of the package just installed,
# with no compiler there.
if [ -n "${AUTH_CLIENT_NODE_PROJECT:-}" ]; then
  cp -r "$AUTH_CLIENT_NODE_PROJECT" "$root/node-project"
  install nodejs
  if "$debian_root" run "$root" sh -c 'command -v cc || command -v gcc || command -v c++'; then
    echo "FAIL: a compiler is installed before the Node.js package is tried" >&2
    exit 1
  fi
  "$debian_root" run "$root" unshare -n sh -c 'cd /node-project && node node-probe.cjs offline'
fi

# What building a C program takes; no -dev package of libcurl or yyjson.
install gcc libc6-dev pkg-config
if "$debian_root" run "$root" dpkg-query -W -f '${Package} ${Status}\n' 2>/dev/null |
     grep -E '^(libyyjson-dev|libcurl[^ ]*-dev) .* installed$'; then
  echo "FAIL: installing the packages brought in the development files above" >&2
  exit 1
fi
# No network there: a login fails at once with libcurl's words.
"$debian_root" run "$root" unshare -n python3 -I /probe/probe.py /probe/probe.c
echo "the packages install and work on $suite"
