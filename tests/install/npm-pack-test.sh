#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Node.js package as its users get it: `npm pack` in node/, the tarball
# installed into an empty project with `npm install ./auth-client-VERSION.tgz`
# (koffi from the registry, nothing compiled), then the probe run there
# against the stand-in, inside the sandbox (which has no way out to the
# registry), with AUTH_CLIENT_LIBRARY naming the library. The project is left in
# WORK/project, for the fresh Debian roots to run the probe once more
# against the Debian package's library.
#   npm-pack-test.sh NODE-DIR VERSION WORK
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=$(cd "$1" && pwd)
version=$2
rm -rf "$3"
mkdir -p "$3/project"
work=$(cd "$3" && pwd)

tarball=auth-client-$version.tgz
(cd "$source" && npm pack --silent --pack-destination "$work" >/dev/null)
[ -f "$work/$tarball" ] || { echo "FAIL: npm pack made no $tarball" >&2; exit 1; }
# The package's own files, its README and the project's licence, and nothing
# else (no tests, no dependencies).
listing=$(tar -tzf "$work/$tarball" | sort | tr '\n' ' ')
expected="package/LICENSE package/README.md package/index.d.ts package/index.js "
expected+="package/index.mjs package/lib/codes.js package/lib/control.js "
expected+="package/lib/dispatcher.js package/lib/library.js package/lib/limits.js "
expected+="package/lib/worker.js package/package.json "
if [ "$listing" != "$expected" ]; then
  echo "FAIL: the tarball holds $listing, expected $expected" >&2
  exit 1
fi
if ! tar -xzOf "$work/$tarball" package/LICENSE | cmp -s - "$source/../LICENSE"; then
  echo "FAIL: the tarball's LICENSE is not the project's" >&2
  exit 1
fi

cp "$work/$tarball" "$here/node-probe.cjs" "$work/project/"
cd "$work/project"
npm install --no-audit --no-fund --loglevel=error "./$tarball" >/dev/null
exec "$here/../fixtures/sandbox.sh" node node-probe.cjs standin
