#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fresh minimal Debian root to run things in, as root:
#   scripts/debian-root.sh make SUITE DIR   debootstrap --variant=minbase SUITE
#                                          into DIR, from the archive this
#                                          machine's apt uses, ready for chroot
#   scripts/debian-root.sh run DIR CMD...   CMD inside it, with a clean environment
#   scripts/debian-root.sh remove DIR       unmount and delete it
# DIR is bind-mounted onto itself with /proc, /sys, /dev and /dev/pts bound
# in, so that the sandbox can make its namespaces inside. The debootstrapped
# base of each suite is kept as a tarball (AUTH_CLIENT_ROOT_CACHE, by
# default /var/cache/auth-client/roots) and unpacked from there next time;
# apt's settings for this machine's archive are copied in each time.
set -euo pipefail
# apt_get: apt-get once apt's locks are free.
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"
cache=${AUTH_CLIENT_ROOT_CACHE:-/var/cache/auth-client/roots}
binds=(proc sys dev dev/pts)

usage() {
  echo "usage: $0 make SUITE DIR | run DIR CMD... | remove DIR" >&2
  exit 64
}


# The base tarball of SUITE from URI, made once.
base_tarball() {
  local suite=$1 uri=$2 key tarball tmp
  key=$(printf '%s' "$uri" | md5sum | cut -c1-12)
  tarball=$cache/$suite-$key.tar
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -f "$tarball" ]; then
      command -v debootstrap >/dev/null || {
        apt_get update -q >&2 && apt_get install -y -q debootstrap >&2
      }
      tmp=$(mktemp -d "$cache/.make-$suite.XXXXXX")
      echo "debian-root: debootstrap $suite from $uri" >&2
      debootstrap --variant=minbase "$suite" "$tmp/root" "$uri" >"$tmp/log" 2>&1 ||
        { cat "$tmp/log" >&2; rm -rf --one-file-system "$tmp"; exit 1; }
      tar -C "$tmp/root" -cf "$tmp/base.tar" .
      mv "$tmp/base.tar" "$tarball"
      rm -rf --one-file-system "$tmp"
    fi
  ) 9>"$cache/.lock-$suite"
  echo "$tarball"
}

make_root() {
  local suite=$1 dir=$2 uri tarball
  . "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
  uri=$(archive_uri)
  [ -n "$uri" ] || { echo "debian-root: no Debian archive found in the apt configuration" >&2; exit 1; }
  tarball=$(base_tarball "$suite" "$uri")
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "debian-root: $dir exists and is not empty" >&2
    exit 1
  fi
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tarball"
  # This machine's archive may be a frozen copy whose Release files apt would
  # refuse as expired: the same settings as here.
  grep -h -E '^[[:space:]]*Acquire::Check-(Valid-Until|Date)' /etc/apt/apt.conf.d/* \
    >"$dir/etc/apt/apt.conf.d/99host-archive" 2>/dev/null || true
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  # The CAs this machine's administrator added, which its way out to the npm
  # registry may need: Debian's ca-certificates, once installed there, adds
  # them to the root's bundle as it does here.
  if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$dir/usr/local/share/ca-certificates"
    cp -r /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
  fi
  # Packages installed there start no services.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  mount --bind "$dir" "$dir"
  mount --make-private "$dir"
  local b
  for b in "${binds[@]}"; do
    mount --bind "/$b" "$dir/$b"
  done
}

run_in_root() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# Every mount at or below a path, deepest first: the binds, and whatever a
# run inside left there (its own roots, say).
mounts_below() {
  findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1' | sort -r
}

remove_root() {
  local dir m
  dir=$(cd "$1" 2>/dev/null && pwd) || return 0
  while [ -n "$(mounts_below "$dir")" ]; do
    for m in $(mounts_below "$dir"); do
      umount "$m" 2>/dev/null || umount -l "$m"
    done
  done
  # Nothing is mounted below it any more, and rm stays on its file system.
  rm -rf --one-file-system "$dir"
}

[ $# -ge 2 ] || usage
command=$1
shift
case $command in
  make) [ $# -eq 2 ] || usage; make_root "$@" ;;
  run) [ $# -ge 2 ] || usage; run_in_root "$@" ;;
  remove) [ $# -eq 1 ] || usage; remove_root "$1" ;;
  *) usage ;;
esac
