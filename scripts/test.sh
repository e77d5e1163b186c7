#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need (scripts/setup.sh), builds
# everything twice and runs every test: with g++ under AddressSanitizer and
# UBSan, and with clang without sanitizers, where the allocation-failure
# tests (which replace the C allocator) and the install and package tests
# run, the fuzz corpus is replayed once more, and the unit and integration
# tests run once more under valgrind's memcheck; then runs each fuzz target
# for a bounded time, and last the benchmarks once with tiny counts in a g++
# release build, to show that they still build and run (their figures are
# not looked at, and go under build/bench-smoke, never into the repository's
# BENCHMARKS.md). The clang tree is configured for /usr, as Debian packages
# are, but its tests install only into scratch directories inside it.
#
# One line a step; the tools' own output goes into build/test.log. A suite
# whose tests fail does not stop the others; a step that cannot finish
# (installing, configuring, building, the benchmarks) stops the command with
# its last lines. Either way it ends with a summary: each suite's passed and
# failed counts, the stages that did not run, and the totals as a last line
# "N passed, M failed"; it exits non-zero when anything failed.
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
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
. scripts/steps.sh

case "${1:-}" in
  '') steps_log test ;;
  --quick) steps_log test-quick ;;
  *) echo "usage: $0 [--quick]" >&2; exit 64 ;;
esac
results=$root/build/test-results
rm -rf "$results"
mkdir -p "$results"

# What the summary reports: each suite that ran, "NAME PASSED FAILED SKIPPED",
# and the stages that did not run.
suites=() not_run=() failed=0 bench_ran=

# ctest_suite PRESET: the preset's tests; their counts from ctest's JUnit
# report. Without a report the suite did not run through (returns 1).
ctest_suite() {
  local report=$results/$1.xml counts
  step "running suite $1 (ctest)" ctest --preset "$1" -j "$(nproc)" --output-junit "$report" ||
    failed=1
  [ -s "$report" ] || return 1
  counts=$(python3 - "$report" <<'EOF'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot()
cases = suite.findall("testcase")
count = lambda *s: sum(1 for c in cases if c.get("status") in s)
print(count("run"), count("fail"), count("notrun", "disabled"))
EOF
) || return 1
  suites+=("$1 $counts")
}

# fuzz_suite SECONDS: each fuzz target for SECONDS, side by side (scripts/
# fuzz.sh lists each target's outcome in its results file).
fuzz_suite() {
  local list=$root/build/fuzz/work/results passed failed_targets
  rm -f "$list"
  scripts/fuzz.sh "$1" || failed=1
  [ -s "$list" ] || return 1
  passed=$(grep -c '^passed ' "$list")
  failed_targets=$(grep -c '^failed ' "$list")
  suites+=("fuzz $passed $failed_targets 0")
}

bench_smoke() {
  if step "running the benchmarks once with tiny counts (scripts/bench.sh --smoke)" \
       scripts/bench.sh --smoke; then
    suites+=("benchmarks 1 0 0")
    bench_ran=1
  else
    suites+=("benchmarks 0 1 0")
    failed=1
  fi
}

# The stages in order, each a command; the first that cannot finish leaves
# the rest not run.
if [ "${1:-}" = --quick ]; then
  stages=("build quick|scripts/configure.sh quick" "suite quick|ctest_suite quick")
else
  stages=("setup|scripts/setup.sh"
          "build sanitize|scripts/configure.sh sanitize"
          "build valgrind|scripts/configure.sh valgrind"
          "suite sanitize|ctest_suite sanitize"
          "suite valgrind|ctest_suite valgrind"
          # In a tree of their own, with their own step lines.
          "suite fuzz|fuzz_suite 15"
          # In a g++ release tree of their own, as ./scripts/bench.sh
          # builds them: -O3 brings warnings of its own.
          "benchmark smoke run|bench_smoke")
fi
stopped=
for stage in "${stages[@]}"; do
  name=${stage%%|*}
  if [ -n "$stopped" ]; then
    not_run+=("$name")
    continue
  fi
  # Word splitting of the command is meant: each is a command and plain words.
  # shellcheck disable=SC2086
  ${stage#*|} || { failed=1; stopped=$name; }
done

echo
echo "summary:"
total_passed=0 total_failed=0 total_skipped=0
for suite in "${suites[@]}"; do
  read -r name passed failures skipped <<<"$suite"
  line=$(printf '  %-12s %5d passed, %d failed' "$name" "$passed" "$failures")
  [ "$skipped" -eq 0 ] || line+=", $skipped skipped"
  echo "$line"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failures))
  total_skipped=$((total_skipped + skipped))
done
if [ -n "$stopped" ]; then
  echo "  stopped at: $stopped"
fi
if [ ${#not_run[@]} -gt 0 ]; then
  echo "  not run: $(IFS=,; echo "${not_run[*]}" | sed 's/,/, /g')"
fi
if [ -n "$bench_ran" ]; then
  echo "  the benchmark smoke run's figures: build/bench-smoke/bench-results/ (the repository's BENCHMARKS.md is not touched)"
fi
echo "  the tools' output: ${AUTH_CLIENT_LOG#"$root"/}"
totals="$total_passed passed, $total_failed failed"
[ "$total_skipped" -eq 0 ] || totals+=", $total_skipped skipped"
echo "$totals"
exit "$failed"
