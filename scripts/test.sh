#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything twice and runs every test: with g++ under AddressSanitizer
# and UBSan, and with clang without sanitizers, where the allocation-failure
# tests (which replace the C allocator) and the install and package tests
# run, the fuzz corpus is replayed once more, and the unit and integration
# tests run once more under valgrind's memcheck; then runs each fuzz target
# for a bounded time, and last the benchmarks once with tiny counts in a g++
# release build, to show that they still build and run (their figures are
# not looked at). The clang tree is configured for /usr, as Debian packages
# are, but its tests install only into scratch directories inside it.
#
# Each build is a preset of CMakePresets.json, in build/PRESET; the same two
# test runs by hand:
#   cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize -j "$(nproc)"
#   cmake --preset valgrind && cmake --build --preset valgrind && ctest --preset valgrind -j "$(nproc)"
#
#   scripts/test.sh --quick   one g++ build without sanitizers, and only the
#                             unit and CA store tests, the export check, the
#                             sources' layout (scripts/check-format.sh), the
#                             layers' includes (scripts/check-layers.py) and
#                             the replay of the fuzz corpus: a check while
#                             editing, in well under a minute.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

run_tests() {
  ctest --preset "$1" -j "$(nproc)"
}

if [ "${1:-}" = --quick ]; then
  scripts/configure.sh quick
  run_tests quick
  exit
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--quick]" >&2
  exit 64
fi

scripts/configure.sh sanitize
scripts/configure.sh valgrind
run_tests sanitize
run_tests valgrind

# Each fuzz target for 15 s, side by side; any broken property fails here.
scripts/fuzz.sh 15
# In a g++ release tree of their own, as ./scripts/bench.sh builds them:
# -O3 brings warnings of its own.
scripts/bench.sh --smoke >/dev/null
