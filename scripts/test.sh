#!/usr/bin/env bash
# Builds everything twice and runs every test: with g++ under AddressSanitizer
# and UBSan, and with clang without sanitizers, where the allocation-failure
# tests (which replace the C allocator) run, and the unit and integration
# tests run once more under valgrind's memcheck.
#
# The same two builds by hand, from CMakePresets.json (into build/sanitize
# and build/valgrind):
#   cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
#   cmake --preset valgrind && cmake --build --preset valgrind && ctest --preset valgrind
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"

CXX=g++ CC=gcc "$root/scripts/configure.sh" "$root/build/test" -DAUTH_CLIENT_SANITIZE=ON
CXX=clang++ CC=clang "$root/scripts/configure.sh" "$root/build/clang" -DAUTH_CLIENT_VALGRIND=ON

ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
ctest --test-dir "$root/build/clang" --output-on-failure -j "$(nproc)" -R 'alloc-torture|valgrind'
