#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Logins through the Node.js package beside the same logins from C, in the
# same run (see scripts/bench.sh, which calls it):
#
#   bench/node-bench.sh BUILD_DIR LOGINS ROUNDS
#
# Stages the package with its dependencies (npm ci, from node/'s lock file)
# in BUILD_DIR/node-bench, then, inside tests/fixtures/sandbox.sh, runs
# LOGINS logins per client per round: the library's built-in transport from
# C (bench/login-loop.cpp), through the package with the built-in
# transport, and through the package with a transport written in
# JavaScript (bench/node-login.mjs), every client in turn, round after
# round. Prints "name seconds-per-login" lines (the median round) and, for
# each of the package's two, the median of the rounds' ratios to C's time
# ("node-builtin-per-c", "node-transport-per-c"): C's run and the
# package's follow one another, so the machine's drift cancels. Then 20
# logins held back by the stand-in, each aborted through its AbortSignal:
# "node-cancel-reject MEDIAN MAX" and "node-cancel-next MEDIAN MAX", the
# seconds from abort() to the call's rejection and to the end of the call
# queued behind it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd) logins=$2 rounds=$3
package=$build/node-bench/node_modules/auth-client

if [ -z "${AUTH_CLIENT_NODE_BENCH_INSIDE:-}" ]; then
  mkdir -p "$package"
  cp -r "$here"/../node/package.json "$here"/../node/package-lock.json "$here"/../node/index.js \
    "$here"/../node/index.mjs "$here"/../node/lib "$package"/
  (cd "$package" && npm ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error \
    >/dev/null)
  AUTH_CLIENT_NODE_BENCH_INSIDE=1 exec "$here/../tests/fixtures/sandbox.sh" "$0" "$@"
fi

email=bench@example.com password=bench-pass-7
curl -sS --fail -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"u\":\"$email\",\"p\":\"$password\"}" "$STANDIN_ACCOUNT/api/User/Register"
export AUTH_CLIENT_NODE_PACKAGE=$package AUTH_CLIENT_LIBRARY=$build/libauth-client.so.1

c_logins() { "$build/bench/login-loop" builtin "$logins" "$email" "$password"; }
node_logins() { node "$here/node-login.mjs" "$1" "$logins" "$email" "$password"; }

# One line of seconds per round: C, the package built-in, the package with
# the JavaScript transport.
table=$(for ((round = 0; round < rounds; round++)); do
  echo "$(c_logins) $(node_logins builtin) $(node_logins transport)"
done)
# The median of an expression of a round's columns, over the rounds.
median() {
  awk "{ print $1 }" <<<"$table" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.9f\n", v[int((NR + 1) / 2)] }'
}
echo "node-version $(node --version)"
echo "c-builtin $(median "\$1 / $logins")"
echo "node-builtin $(median "\$2 / $logins")"
echo "node-transport $(median "\$3 / $logins")"
echo "node-builtin-per-c $(median '$2 / $1')"
echo "node-transport-per-c $(median '$3 / $1')"
node "$here/node-login.mjs" cancel 20 "$email" "$password"
