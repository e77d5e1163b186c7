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
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

uri=$("$(dirname "${BASH_SOURCE[0]}")/archive-uri.sh")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own unprivileged user, which must reach these.
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/out"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri sid main" \
  >"$work/sources.list"
private=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
         -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")

echo "fetching $* from Debian unstable"
as_root apt-get "${private[@]}" update -q >"$work/update.log" 2>&1 || {
  cat "$work/update.log" >&2
  exit 1
}
chmod 777 "$work/out"
(cd "$work/out" && as_root apt-get "${private[@]}" download -q "$@")
mv "$work"/out/*.deb "$dest"/
