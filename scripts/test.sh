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
# The same two builds by hand, from CMakePresets.json (into build/sanitize
# and build/valgrind):
#   cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
#   cmake --preset valgrind && cmake --build --preset valgrind && ctest --preset valgrind
#
#   scripts/test.sh --quick   one g++ build without sanitizers, and only the
#                             unit tests, the export check and the replay of
#                             the fuzz corpus: a check while editing, in
#                             well under a minute.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"

if [ "${1:-}" = --quick ]; then
  CXX=g++ CC=gcc "$root/scripts/configure.sh" "$root/build/quick"
  exec ctest --test-dir "$root/build/quick" --output-on-failure -j "$(nproc)" \
    -R '^(unit|exported-symbols|fuzz-corpus-.*)$'
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--quick]" >&2
  exit 64
fi

CXX=g++ CC=gcc "$root/scripts/configure.sh" "$root/build/test" -DAUTH_CLIENT_SANITIZE=ON
CXX=clang++ CC=clang "$root/scripts/configure.sh" "$root/build/clang" \
  -DCMAKE_INSTALL_PREFIX=/usr -DAUTH_CLIENT_VALGRIND=ON

ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
ctest --test-dir "$root/build/clang" --output-on-failure \
  -L 'without-sanitizers|corpus-replay|valgrind' -j "$(nproc)"

# Each fuzz target for 15 s, side by side; any broken property fails here.
"$root/scripts/fuzz.sh" 15
# In a g++ release tree of their own, as ./scripts/bench.sh builds them:
# -O3 brings warnings of its own.
"$root/scripts/bench.sh" --smoke >/dev/null
