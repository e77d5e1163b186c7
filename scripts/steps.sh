# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the commands a user runs (scripts/demo.sh, scripts/test.sh) and
# by the scripts they run: each step says one line, the tools' own output
# goes into one log file, and a step that fails shows its last lines and the
# log's path.
#
#   steps_log NAME      the log: the one the calling command named
#                       (AUTH_CLIENT_LOG), or else build/NAME.log, made
#                       empty and named
#   step TEXT CMD...    says TEXT, runs CMD with its output into the log;
#                       when CMD fails, shows its last lines and the log's
#                       path and returns CMD's status
#   apt_get ARGS...     apt-get ARGS as root, once apt's locks are free
#                       (see below)

steps_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Where a step's own words reach the user while its output goes to the log.
exec {steps_user}>&2
# How much of a failed step's output is shown.
step_tail_lines=30

steps_log() {
  if [ -z "${AUTH_CLIENT_LOG:-}" ]; then
    mkdir -p "$steps_root/build"
    AUTH_CLIENT_LOG=$steps_root/build/$1.log
    : >"$AUTH_CLIENT_LOG"
    echo "the tools' output goes into build/$1.log"
  fi
  export AUTH_CLIENT_LOG
}

step() {
  local text=$1 start status=0
  shift
  echo "$text"
  start=$(stat -c %s "$AUTH_CLIENT_LOG")
  printf '=== %s\n' "$text" >>"$AUTH_CLIENT_LOG"
  "$@" >>"$AUTH_CLIENT_LOG" 2>&1 </dev/null || status=$?
  [ "$status" -eq 0 ] && return 0
  {
    echo "FAILED: $text (exit status $status); the last lines it wrote:"
    tail -c +"$((start + 1))" "$AUTH_CLIENT_LOG" | tail -n "$step_tail_lines" | sed 's/^/  | /'
    echo "the whole log: $AUTH_CLIENT_LOG"
  } >&2
  return "$status"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- apt's locks ----------------------------------------------------------------
# Something else is often installing when a user starts (a new machine's
# unattended upgrades, a desktop's updater, a second terminal). apt-get's own
# wait (DPkg::Lock::Timeout) covers dpkg's two locks only: apt-get update
# fails at once on the lists' lock and a download on the archives' (apt 2.6
# and 3.0 alike). So apt_get waits up to apt_lock_wait seconds while any of
# the four is held, naming the holder once, then runs apt-get with what is
# left of that time as its own wait, so that it fails with its own message
# only after that.
apt_lock_wait=600
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
           /var/cache/apt/archives/lock)

# Who holds one of apt's locks, as "process PID (COMMAND LINE)"; nothing
# when all are free.
apt_lock_holder() {
  local lock major minor inode pid
  for lock in "${apt_locks[@]}"; do
    [ -e "$lock" ] || continue
    read -r major minor inode < <(stat -c '%Hd %Ld %i' "$lock")
    # /proc/locks: "N: CLASS MODE TYPE PID MAJ:MIN:INODE START END" (hex
    # device numbers); a waiter's line has "->" after N.
    pid=$(awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
      '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
    [ -n "$pid" ] || continue
    if [ "$pid" -gt 0 ] 2>/dev/null && [ -r "/proc/$pid/cmdline" ]; then
      echo "process $pid ($(tr '\0\n' '  ' <"/proc/$pid/cmdline" | cut -c1-100 | sed 's/ *$//'))"
    else
      echo "an open file description holding $lock"
    fi
    return
  done
}

apt_get() {
  local deadline holder said=
  deadline=$((SECONDS + apt_lock_wait))
  while holder=$(apt_lock_holder) && [ -n "$holder" ] && [ "$SECONDS" -lt "$deadline" ]; do
    if [ -z "$said" ]; then
      echo "waiting up to $((apt_lock_wait / 60)) minutes for apt, in use by $holder" >&"$steps_user"
      said=1
    fi
    sleep 2
  done
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o "DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@"
}
