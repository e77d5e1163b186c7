#!/usr/bin/env bash
# Installs what is missing, then configures and builds one build tree against
# the stand-in service's addresses.
#   scripts/configure.sh BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
shift

"$root/scripts/setup.sh"
# The stand-in service listens on these addresses inside tools/sandbox.sh.
cmake -S "$root" -B "$build" -G Ninja \
  -DACCOUNT_API_BASE=https://127.0.0.1:18443 \
  -DAAA_API_BASE=https://127.0.0.1:18444 "$@" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build"
