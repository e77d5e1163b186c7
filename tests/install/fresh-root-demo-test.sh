#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command, ./scripts/demo.sh, alone in a fresh minimal
# root of a Debian release, on this tree's tracked files (as they stand):
# what the demo installs must be enough for it to build and run. With
# --hold-apt-lock SECONDS, apt's locks in the root are held by another
# process for that long from the moment the demo starts, as a new machine's
# unattended upgrades hold them: the set-up must wait for them, naming the
# holder, and then install and succeed.
#   fresh-root-demo-test.sh SOURCE-DIR SUITE WORK [--hold-apt-lock SECONDS]   (as root)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
suite=$2
mkdir -p "$3"
root=$(cd "$3" && pwd)/$suite
hold=${5:-}
[ $# -eq 3 ] || { [ $# -eq 5 ] && [ "$4" = --hold-apt-lock ]; } ||
  { echo "usage: $0 SOURCE-DIR SUITE WORK [--hold-apt-lock SECONDS]" >&2; exit 64; }
debian_root=$source_dir/scripts/debian-root.sh
holder=

cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  "$debian_root" remove "$root"
}
"$debian_root" remove "$root"
trap cleanup EXIT
"$debian_root" make "$suite" "$root"
mkdir "$root/root/auth-client"
git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - |
  tar -C "$root/root/auth-client" -xf -

if [ -n "$hold" ]; then
  # The locks apt-get install and apt-get update take, held by a process
  # outside the root; it says "held" once it has them all.
  mkdir -p "$root/var/lib/apt/lists" "$root/var/cache/apt/archives"
  exec 3< <(exec python3 -c '
import fcntl, sys, time
files = [open(path, "a") for path in sys.argv[2:]]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[1]))
' "$hold" "$root"/var/lib/dpkg/lock-frontend "$root"/var/lib/dpkg/lock \
    "$root"/var/lib/apt/lists/lock "$root"/var/cache/apt/archives/lock)
  holder=$!
  read -r held <&3
  [ "$held" = held ]
fi

output=$root/demo-output
status=0
"$debian_root" run "$root" bash -c 'cd /root/auth-client && ./scripts/demo.sh' \
  >"$output" 2>&1 || status=$?
cat "$output"
failures=()
[ "$status" -eq 0 ] || failures+=("the demo exited with status $status")
# The demo's own account operations, the login among them, succeeded.
grep -A1 -x 'Log in with the same credentials:' "$output" | grep -q 'result code : 0 (success)' ||
  failures+=("the demo's login did not succeed")
if [ -n "$hold" ]; then
  grep -q "waiting up to 10 minutes for apt, in use by process $holder (" "$output" ||
    failures+=("the set-up did not say that it waited for process $holder")
fi
# Nothing of the test toolchain came with it.
for tool in clang valgrind mono mcs debootstrap lintian node; do
  if "$debian_root" run "$root" sh -c "command -v $tool" >/dev/null; then
    failures+=("the demo installed $tool")
  fi
done
for failure in "${failures[@]}"; do
  echo "FAIL: $failure" >&2
done
[ ${#failures[@]} -eq 0 ] || exit 1
echo "the demo installs what it needs and runs on a fresh $suite${hold:+, after waiting for apt}"
