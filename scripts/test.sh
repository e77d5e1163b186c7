#!/usr/bin/env bash
# Builds everything twice and runs every test: with g++ under AddressSanitizer
# and UBSan, and with clang without sanitizers, where the allocation-failure
# tests (which replace the C allocator) run. Last, the benchmarks run once
# with tiny counts in the clang build, to show that they still work; their
# figures are not looked at.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"

CXX=g++ CC=gcc "$root/scripts/configure.sh" "$root/build/test" -DAUTH_CLIENT_SANITIZE=ON
CXX=clang++ CC=clang "$root/scripts/configure.sh" "$root/build/clang"

ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
ctest --test-dir "$root/build/clang" --output-on-failure -R alloc-torture
"$root/scripts/bench.sh" --smoke "$root/build/clang" >/dev/null
