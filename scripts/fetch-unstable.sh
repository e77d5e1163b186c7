#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Downloads Debian unstable's .deb files of the named packages into DIR,
# unchanged, through a private apt state: the machine's own sources, lists
# and pins stay exactly as they are. Used for yyjson, which Debian 12 lacks
# and Debian 13 has only in a version too old (scripts/setup.sh installs it,
# the Debian packaging ships its runtime package beside the project's).
#   scripts/fetch-unstable.sh DIR PACKAGE...
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR PACKAGE..." >&2
  exit 64
fi
. "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "fetching $* from Debian unstable"
private_apt_download "$work" sid "$@"
mv "$work"/*.deb "$dest"/
