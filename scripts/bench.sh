#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the library beside its floors and beside what a host would use
# instead, all in one run on this machine, and writes BENCHMARKS.md.
#
#   scripts/bench.sh            release build, full counts (about half an
#                               hour, most of it the delayed link and a
#                               fresh Debian 13 root that the run makes for
#                               the logins in a fresh process there)
#   scripts/bench.sh --smoke    tiny counts, report under the build directory;
#                               checks that everything runs
#   scripts/bench.sh --fresh-only OUT
#                               only the logins in a fresh process, their
#                               figures written to OUT (what the full run
#                               runs in the Debian 13 root)
#   scripts/bench.sh --fresh-elsewhere OUT
#                               the full run, with OUT's figures reported
#                               beside this system's instead of a Debian 13
#                               root's
#   scripts/bench.sh --before REV
#                               the full run, with later logins also timed
#                               beside the same logins through the library
#                               of revision REV (built from it apart), for a
#                               change that must not slow them down
#
# Each builds the tree of its preset (build/bench, build/bench-smoke); nothing
# is judged by the smoke run's figures. The smoke run leaves out the delayed
# link (bench/delayed-link.sh), which needs packages of its own and waits on
# the link for minutes; its program, bench/flow-times, is built all the same.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/steps.sh"

smoke=0 preset=bench fresh_only= elsewhere=() before=
case "${1:-}" in
  --smoke) smoke=1 preset=bench-smoke ;;
  --fresh-only) fresh_only=$(realpath "$2") ;;
  --fresh-elsewhere) elsewhere=(--fresh-elsewhere "$(realpath "$2")") ;;
  --before) before=$(git -C "$root" rev-parse --verify "$2^{commit}") ;;
esac
build=$root/build/$preset
steps_log "$preset"
# Built every time (nothing is rebuilt when the tree is up to date), so that
# a smoke run never measures the programs of an older tree. Another system's
# root (--fresh-only) is set up by hand, so only the build runs there.
if [ -n "$fresh_only" ]; then
  (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null)
else
  "$root/scripts/configure.sh" "$preset" >/dev/null
fi
bin=$build/bench
results=$build/bench-results
mkdir -p "$results"
# A fresh process's CPU time moves by more between rounds than between the
# clients (bench/findings.md): rounds enough for a steady median.
fresh_rounds=75

if [ -n "$fresh_only" ]; then
  echo "bench: one login in a fresh process" >&2
  {
    echo "# OS: $(. /etc/os-release && echo "$PRETTY_NAME")"
    echo "# libcurl: $(curl-config --version | cut -d' ' -f2)"
    echo "# OpenSSL: $(openssl version | cut -d' ' -f2)"
    echo "# Python: $(python3 --version | cut -d' ' -f2)"
    "$root/tests/fixtures/sandbox.sh" "$root/bench/end-to-end.sh" --fresh-only "$bin" "$fresh_rounds"
  } >"$fresh_only"
  echo "bench: wrote $fresh_only" >&2
  exit
fi

# Google Benchmark 1.8 and later take --benchmark_min_time with a unit
# ("0.2s") and warn without one; 1.7 (Debian 12's) refuses a unit. The form
# follows the release built against, as its pkg-config file gives it.
min_time() {
  if dpkg --compare-versions "$(pkg-config --modversion benchmark)" ge 1.8; then
    echo "--benchmark_min_time=${1}s"
  else
    echo "--benchmark_min_time=$1"
  fi
}

if [ $smoke = 1 ]; then
  micro=("$(min_time 0.0001)" --benchmark_repetitions=1)
  logins_alloc=10000 logins=2 rounds=1 big=$((1 << 20)) soak=100 fresh_rounds=2 cancels=2
  report=$results/BENCHMARKS.md link=()
else
  # Repetitions interleaved at random, so that a drift of the machine's
  # speed during the run falls on an operation and its floor alike.
  micro=("$(min_time 0.2)" --benchmark_repetitions=5
         --benchmark_enable_random_interleaving=true
         --benchmark_report_aggregates_only=true)
  logins_alloc=1000000 logins=100 rounds=11 big=$((1 << 30)) soak=10000 cancels=20
  report=$root/BENCHMARKS.md link=(--link "$results/delayed-link.txt")
fi

echo "bench: in-process benchmarks" >&2
"$bin/auth-bench" "${micro[@]}" --benchmark_format=json \
  --benchmark_out="$results/micro.json" --benchmark_out_format=json >/dev/null
echo "bench: allocation counts" >&2
"$bin/alloc-count" "$logins_alloc" >"$results/alloc.json"
echo "bench: end to end over HTTPS" >&2
"$root/tests/fixtures/sandbox.sh" "$root/bench/end-to-end.sh" "$bin" "$logins" "$rounds" "$big" "$soak" \
  "$fresh_rounds" \
  >"$results/end-to-end.txt"
echo "bench: logins through the Python and C# bindings" >&2
"$root/tests/fixtures/sandbox.sh" python3 "$root/bench/bindings.py" "$build" "$logins" "$rounds" \
  >"$results/bindings.txt"
echo "bench: logins through the Node.js package" >&2
"$root/bench/node-bench.sh" "$build" "$logins" "$rounds" >"$results/node.txt"
echo "bench: cancelling a call in each phase of its request" >&2
"$root/tests/fixtures/sandbox.sh" "$bin/cancel-latency" "$cancels" >"$results/cancel.txt"
before_report=()
if [ -n "$before" ]; then
  echo "bench: later logins beside those of revision ${before:0:12}'s library" >&2
  other=$build/before-$before
  if [ ! -e "$other/build/libauth-client.so.1" ]; then
    rm -rf "$other"
    mkdir -p "$other/source"
    git -C "$root" archive "$before" | tar -C "$other/source" -xf -
    step "bench: configuring revision ${before:0:12} apart" \
      cmake -S "$other/source" -B "$other/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DAUTH_CLIENT_STANDIN=ON \
      -DAUTH_CLIENT_BUILD_TESTS=OFF -DAUTH_CLIENT_BUILD_BENCHMARKS=OFF \
      -DAUTH_CLIENT_BUILD_EXAMPLES=OFF -DAUTH_CLIENT_PACKAGING=OFF
    step "bench: building its library" cmake --build "$other/build" --target auth-client
  fi
  { echo "before-revision ${before:0:12}"
    "$root/tests/fixtures/sandbox.sh" "$root/bench/later-logins.sh" "$bin" "$other/build" \
      "$logins" "$rounds"; } >"$results/before.txt"
  before_report=(--before "$results/before.txt")
fi
if [ $smoke = 0 ]; then
  echo "bench: round trips over a delayed link" >&2
  "$root/bench/delayed-link.sh" --raw "$results/delayed-link.txt" >/dev/null
fi
# The same fresh-process logins on the other release, in a fresh Debian 13
# root made from the archive this machine uses, with this tree (as it stands,
# uncommitted changes included) set up there from nothing.
if [ $smoke = 0 ] && [ ${#elsewhere[@]} -eq 0 ]; then
  echo "bench: one login in a fresh process, in a fresh Debian 13 root" >&2
  scratch=$(mktemp -d /var/tmp/auth-client-bench.XXXXXX)
  trap '"$root/scripts/debian-root.sh" remove "$scratch/trixie"; rm -rf --one-file-system "$scratch"' EXIT
  "$root/scripts/debian-root.sh" make trixie "$scratch/trixie"
  mkdir "$scratch/trixie/root/auth-client"
  git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - |
    tar -C "$scratch/trixie/root/auth-client" -xf -
  "$root/scripts/debian-root.sh" run "$scratch/trixie" bash -c \
    'cd /root/auth-client && ./scripts/setup.sh >/dev/null && ./scripts/bench.sh --fresh-only fresh.txt'
  cp "$scratch/trixie/root/auth-client/fresh.txt" "$results/fresh-debian13.txt"
  elsewhere=(--fresh-elsewhere "$results/fresh-debian13.txt")
fi

{
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "- OS: $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
  echo "- Compiler: $(g++ --version | head -n 1), CMake build type Release"
  echo "- libcurl: $(curl-config --version | cut -d' ' -f2)"
  echo "- OpenSSL: $(openssl version | cut -d' ' -f2)"
  echo "- yyjson: $(pkg-config --modversion yyjson)"
  echo "- Python: $(python3 --version | cut -d' ' -f2)"
  echo "- Google Benchmark: $(dpkg-query -W -f='${Version}' libbenchmark-dev)"
} >"$results/versions.txt"

python3 "$root/bench/report.py" "$report" "$results/micro.json" "$results/alloc.json" \
  "$results/end-to-end.txt" "$results/versions.txt" "$root/bench/findings.md" "${link[@]}" \
  --node "$results/node.txt" "${elsewhere[@]}" --bindings "$results/bindings.txt" \
  --cancel "$results/cancel.txt" "${before_report[@]}"
echo "bench: wrote $report" >&2
