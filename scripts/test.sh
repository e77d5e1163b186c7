#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test; also
# checks that the sources build warning-free with clang.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"

CXX=clang++ CC=clang "$root/scripts/configure.sh" "$root/build/clang" -DBUILD_TESTING=ON
CXX=g++ CC=gcc "$root/scripts/configure.sh" "$root/build/test" -DAUTH_CLIENT_SANITIZE=ON
ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
