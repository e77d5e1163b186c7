#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the demo needs (scripts/setup.sh --demo), builds the library
# and the example hosts in build/demo, then runs the demo host program
# against the local stand-in service over HTTPS, certificate checks on. One
# line a step; the tools' own output goes into build/demo.log, and a step
# that fails stops here with its last lines. The C# and Node.js hosts are
# built beside it when their tools are there (./scripts/test.sh installs
# them), and otherwise left out with a line that says why, as is the Node.js
# host when its dependencies cannot be fetched from the npm registry.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/steps.sh"
steps_log demo

"$root/scripts/configure.sh" demo
command -v mcs >/dev/null ||
  echo "left out the C# host: Mono's C# compiler (mcs) is not installed (package mono-mcs)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "left out the Node.js host: Node.js and npm are not installed (packages nodejs and npm)"
else
  echo "staging the Node.js host (its dependencies from the npm registry, npm ci)"
  status=0
  (cd "$root" && cmake --build --preset demo --target node-package) >>"$AUTH_CLIENT_LOG" 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] ||
    echo "left out the Node.js host: staging it failed (exit status $status); the end of" \
      "$AUTH_CLIENT_LOG says why"
fi
echo "starting the stand-in service and running the demo"
echo
exec "$root/tests/fixtures/sandbox.sh" "$root/build/demo/examples/auth-demo"
