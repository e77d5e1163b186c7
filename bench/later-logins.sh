#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Later logins through this tree's library beside the same logins through
# another build of it (the library of an earlier revision, with the same
# SONAME), inside tests/fixtures/sandbox.sh (see scripts/bench.sh --before):
#
#   bench/later-logins.sh BUILD_BIN_DIR OTHER_LIBRARY_DIR LOGINS ROUNDS
#
# Each round runs bench/login-loop's LOGINS logins (after its one warm login)
# once with each library, in an order that alternates between rounds, and
# prints "later-login SECONDS", "later-login-other SECONDS" (the medians of
# the rounds) and "later-login-per-other RATIO" (the median of the rounds'
# ratios).
set -euo pipefail
bin=$1 other=$2 logins=$3 rounds=$4
email=bench@example.com password=bench-pass-7
curl -sS --fail -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"u\":\"$email\",\"p\":\"$password\"}" "$STANDIN_ACCOUNT/api/User/Register"

# Seconds for LOGINS logins, less the warm one's share.
loop() {
  local all one
  all=$("$@" "$bin/login-loop" builtin $((logins + 1)) "$email" "$password")
  one=$("$@" "$bin/login-loop" builtin 1 "$email" "$password")
  awk -v a="$all" -v b="$one" 'BEGIN { printf "%.6f\n", a - b }'
}

ours=() others=()
for ((round = 0; round < rounds; round++)); do
  if ((round % 2 == 0)); then
    ours+=("$(loop env)")
    others+=("$(loop env "LD_LIBRARY_PATH=$other")")
  else
    others+=("$(loop env "LD_LIBRARY_PATH=$other")")
    ours+=("$(loop env)")
  fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "later-login $(awk -v t="$(median "${ours[@]}")" -v n="$logins" 'BEGIN { printf "%.9f", t / n }')"
echo "later-login-other $(awk -v t="$(median "${others[@]}")" -v n="$logins" 'BEGIN { printf "%.9f", t / n }')"
ratios=()
for ((round = 0; round < rounds; round++)); do
  ratios+=("$(awk -v a="${ours[round]}" -v b="${others[round]}" 'BEGIN { printf "%.6f", a / b }')")
done
echo "later-login-per-other $(median "${ratios[@]}")"
