#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the demo host program, then runs the demo against
# the local stand-in service over HTTPS, certificate checks on.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/configure.sh" demo >/dev/null
exec "$root/tests/fixtures/sandbox.sh" "$root/build/demo/examples/auth-demo"
