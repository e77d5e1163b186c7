#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./scripts/demo.sh on a fresh copy of this tree's tracked files (as they
# stand), here, with the npm registry refusing connections and an empty npm
# cache: staging the Node.js host beside the demo fails, and the demo must
# say that it left the host out and why, and still run.
#   demo-npm-refused-test.sh SOURCE-DIR WORK   (as root, Node.js and npm installed)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
mkdir "$work/tree" "$work/npm-cache"
git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - | tar -C "$work/tree" -xf -

# Port 9 (discard) on loopback: nothing listens there, so each connection
# is refused at once; no retries.
status=0
# The demo's own log, not that of a test command this runs under.
env -u AUTH_CLIENT_LOG npm_config_registry=http://127.0.0.1:9/ npm_config_cache="$work/npm-cache" \
  npm_config_fetch_retries=0 "$work/tree/scripts/demo.sh" >"$work/output" 2>&1 || status=$?
cat "$work/output"
failures=()
[ "$status" -eq 0 ] || failures+=("the demo exited with status $status")
grep -q "^left out the Node.js host: staging it failed (exit status [1-9][0-9]*); the end of $work/tree/build/demo.log says why$" \
  "$work/output" || failures+=("the demo did not say that it left out the Node.js host, and why")
grep -A1 -x 'Log in with the same credentials:' "$work/output" | grep -q 'result code : 0 (success)' ||
  failures+=("the demo's login did not succeed")
for failure in "${failures[@]}"; do
  echo "FAIL: $failure" >&2
done
[ ${#failures[@]} -eq 0 ] || exit 1
echo "with the npm registry out of reach the demo leaves the Node.js host out, says so, and runs"
