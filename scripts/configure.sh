#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then configures and builds one build tree against
# the stand-in service's addresses.
#   scripts/configure.sh BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
shift

"$root/scripts/setup.sh"
# Against the stand-in service that tests/fixtures/sandbox.sh starts.
cmake -S "$root" -B "$build" -G Ninja -DAUTH_CLIENT_STANDIN=ON "$@" \
  >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build"
