#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (ASan and UBSan on) and runs each
# for a bounded time, all at once, starting from the committed corpus.
#   scripts/fuzz.sh [SECONDS]   (per target; default 15, as in CI)
# New inputs and any crashing input are written under build/fuzz/work, and
# each target's outcome to build/fuzz/work/results ("passed NAME" or
# "failed NAME", a line each); the committed corpus is only read. Exits
# non-zero when any target fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-15}
build=$root/build/fuzz

# The fuzz preset builds the fuzz targets alone.
"$root/scripts/configure.sh" fuzz
# The targets are the programs tests/fuzz/CMakeLists.txt builds (fuzz-NAME).
mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -executable -name 'fuzz-*' \
                         -printf '%f\n' | sed 's/^fuzz-//' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 1; }

work=$build/work
rm -rf "$work"
echo "running suite fuzz: ${#targets[@]} targets for $seconds s each, side by side"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  # Long enough for a token beyond its 4095-byte buffer and a URL beyond
  # 2047 bytes.
  "$build/tests/fuzz/fuzz-$t" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/$t-" "$work/$t" "$root/tests/fuzz/corpus/$t" \
    >"$work/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    seeds=$(find "$root/tests/fuzz/corpus/$t" -type f | wc -l)
    found=$(find "$work/$t" -type f | wc -l)
    echo "fuzz $t: ${runs:-?} inputs in ${seconds} s, $seeds seeds, $found new inputs kept"
    echo "passed $t" >>"$work/results"
  else
    echo "fuzz $t: FAILED, see $work/$t.log" >&2
    tail -n 40 "$work/$t.log" >&2
    echo "failed $t" >>"$work/results"
    failed=1
  fi
done
exit $failed
