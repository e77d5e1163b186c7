#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The timed logins over real HTTPS, run inside tests/fixtures/sandbox.sh against the
# stand-in service (see scripts/bench.sh, which calls it):
#
#   bench/end-to-end.sh BUILD_BIN_DIR LOGINS ROUNDS BIG_ANSWER_BYTES SOAK_LOGINS FRESH_ROUNDS
#   bench/end-to-end.sh --fresh-only BUILD_BIN_DIR FRESH_ROUNDS
#
# Prints "name seconds-per-login" lines (the median of the rounds),
# "peak-rss-BYTES KiB" lines, and the allocation counts, resident sizes and
# descriptor counts of SOAK_LOGINS logins through the built-in backend, as
# "name value" lines on stdout; then, over FRESH_ROUNDS rounds, one login in
# a fresh process of each client (bench/fresh-process.py) and the parts of
# the library's first request ("split-..." lines). The second form measures
# only the fresh processes (as scripts/bench.sh --fresh-only runs it in
# another system's root).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$1" = --fresh-only ]; then
  bin=$2 fresh=$3 logins=0
else
  bin=$1 logins=$2 rounds=$3 big=$4 soak=$5 fresh=$6
fi
email=bench@example.com password=bench-pass-7
url=$STANDIN_ACCOUNT/api/User/LogIn
body="{\"u\":\"$email\",\"p\":\"$password\"}"
bundle=$(curl-config --ca)

curl -sS --fail -o /dev/null -H 'Content-Type: application/json' -d "$body" \
  "$STANDIN_ACCOUNT/api/User/Register"

fresh_processes() {
  echo "os-version $(. /etc/os-release && echo "$VERSION_ID")"
  # One login in a fresh process, whole processes from start to exit: the
  # library from a host written in C, the curl command's same POST, and
  # Python's standard library.
  python3 "$here/fresh-process.py" "$fresh" \
    "builtin=$bin/first-login $email $password" \
    "curl=curl -sS --fail -o /dev/null --max-time 30 -L --proto-redir =https \
      -H 'Content-Type: application/json' --data-binary '$body' $url" \
    "python=python3 $here/python-login.py $url 1 $email $password"

  # The library's first request taken apart: loading it, then its first login
  # with the default bundle and with the test CA alone (what is left without
  # the bundle's share), the median of the rounds, the two in turn.
  for ((round = 0; round < fresh; round++)); do
    "$bin/first-login-split" "$email" "$password" | sed 's/^/split-full-/'
    mount --bind "$STANDIN_CA" "$bundle"
    "$bin/first-login-split" "$email" "$password" | sed 's/^/split-small-/'
    umount "$bundle"
  done | python3 "$here/fresh-process.py" --medians

  # The same first request in instructions (callgrind, where valgrind is
  # installed): the load, the store filled from the bundle, the TLS handshake
  # (the certificate check and the roots it decodes included), and the whole.
  if command -v valgrind >/dev/null; then
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bin/first-login-split" \
      "$email" "$password" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$out" |
      python3 "$here/fresh-process.py" --instructions
    # One login in a fresh process of the library's C host and of the curl
    # command, each whole: instructions are steadier than CPU time on a
    # shared machine.
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bin/first-login" \
      "$email" "$password" >/dev/null 2>&1
    callgrind_annotate --threshold=100 "$out" | python3 "$here/fresh-process.py" --instructions |
      sed -n 's/^split-instructions-total /fresh-instructions-builtin /p'
    valgrind --tool=callgrind --callgrind-out-file="$out" curl -sS --fail -o /dev/null \
      --max-time 30 -L --proto-redir =https -H 'Content-Type: application/json' \
      --data-binary "$body" "$url" >/dev/null 2>&1
    callgrind_annotate --threshold=100 "$out" | python3 "$here/fresh-process.py" --instructions |
      sed -n 's/^split-instructions-total /fresh-instructions-curl /p'
    rm -f "$out"
  fi
}

if [ "$logins" = 0 ]; then
  fresh_processes
  exit
fi

curl_loop() {
  local start end i
  start=$(date +%s.%N)
  for ((i = 0; i < logins; i++)); do
    curl -sS --fail -o /dev/null --max-time 30 -L --proto-redir =https \
      -H 'Content-Type: application/json' --data-binary "$body" "$url"
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

# Seconds for the whole loop of one client. CLIENT-test-ca-only runs CLIENT
# with a bundle that holds the test CA alone, bind-mounted over the default
# bundle: what is left is the handshake and the request; the difference is
# the bundle's share.
run() {
  if [[ $1 == *-test-ca-only ]]; then
    mount --bind "$STANDIN_CA" "$bundle"
    run "${1%-test-ca-only}"
    umount "$bundle"
    return
  fi
  case $1 in
    builtin) "$bin/login-loop" builtin "$logins" "$email" "$password" ;;
    handwritten*|multi*) "$bin/login-loop" "$1" "$logins" "$email" "$password" "$url" ;;
    curl) curl_loop ;;
    python) python3 "$here/python-login.py" "$url" "$logins" "$email" "$password" ;;
  esac
}

# Every client in turn, round after round, so that drift of the machine
# spreads over all of them; the median round is reported.
measure() {
  local clients=("$@") round client
  declare -A times
  for ((round = 0; round < rounds; round++)); do
    for client in "${clients[@]}"; do
      times[$client]+="$(run "$client") "
    done
  done
  for client in "${clients[@]}"; do
    # shellcheck disable=SC2086
    printf '%s\n' ${times[$client]} | sort -g | awk -v n="$logins" -v name="$client" \
      '{ t[NR] = $1 } END { printf "%s %.9f\n", name, t[int((NR + 1) / 2)] / n }'
  done
  # The library against its floor, round by round (the two run one after the
  # other), so that the machine's drift between rounds cancels: the median
  # of the rounds' ratios.
  # shellcheck disable=SC2086
  paste <(printf '%s\n' ${times[builtin]}) <(printf '%s\n' ${times[handwritten-shared]}) |
    awk '{ print $1 / $2 }' | sort -g |
    awk '{ r[NR] = $1 } END { printf "builtin-per-handwritten-shared %.6f\n", r[int((NR + 1) / 2)] }'
}

echo "logins $logins"
measure builtin handwritten-shared handwritten multi multi-no-capath curl python \
  builtin-test-ca-only handwritten-shared-test-ca-only handwritten-test-ca-only

# Allocations per login over HTTPS, and a soak of many logins.
"$bin/alloc-count" --https "$soak" "$email" "$password"

# Peak memory of one request answered with 64 KiB, then with BIG bytes.
for size in 65536 "$big"; do
  curl -sS --fail -o /dev/null -d "[{\"status\":200,\"stream_bytes\":$size}]" \
    "$STANDIN_CONTROL/script"
  echo "peak-rss-$size $("$bin/peak-rss")"
done

fresh_processes
