#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the address of the main Debian archive this machine's apt uses (not
# the security one), from its deb822 or one-line sources.
set -euo pipefail
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f"
done | grep -v -- '-security' | head -n 1 | grep . && exit 0
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$f"
done | grep -v -- '-security' | head -n 1 | grep . && exit 0
echo "$0: no Debian archive found in the apt configuration" >&2
exit 1
