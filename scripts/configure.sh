#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then configures and builds the tree of one of the
# presets in CMakePresets.json (build/PRESET).
#   scripts/configure.sh PRESET [CMAKE_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=$1
shift

"$root/scripts/setup.sh"
cd "$root"
mkdir -p build
log=build/$preset.configure.log
cmake --preset "$preset" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
cmake --build --preset "$preset"
