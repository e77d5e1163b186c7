#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing (for the demo's tree, only what the demo needs),
# then configures and builds the tree of one of the presets in
# CMakePresets.json (build/PRESET), one line a step, the tools' output into
# the calling command's log (scripts/steps.sh) or build/PRESET.log.
#   scripts/configure.sh PRESET [CMAKE_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/steps.sh"
preset=$1
shift
steps_log "$preset"

if [ "$preset" = demo ]; then
  "$root/scripts/setup.sh" --demo
else
  "$root/scripts/setup.sh"
fi
cd "$root"
step "configuring $preset (build/$preset)" cmake --preset "$preset" "$@"
step "building $preset" cmake --build --preset "$preset"
