#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Logins through the Python and C# bindings beside the same logins from C,
# run inside tests/fixtures/sandbox.sh against the stand-in service (see
# scripts/bench.sh, which calls it):
#
#   bench/bindings.sh BUILD_DIR LOGINS ROUNDS
#
# Each client is one process timing LOGINS logins from the first, with the
# built-in transport: the library from C (bench/login-loop.cpp), then
# auth_client.Client and AsyncClient (bench/binding-login.py), then the C#
# AuthClient's Login and LoginAsync under Mono (bench/BindingLogin.cs, left
# out when Mono is not installed). Every client in turn, round after round.
# Prints "name seconds-per-login" lines (the median round) and
# "name-per-c ratio" lines: the median of the rounds' ratios to the C run of
# the same round, so that the machine's drift between rounds cancels.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 logins=$2 rounds=$3
email=bench@example.com password=bench-pass-7
library=$build/libauth-client.so.1

curl -sS --fail -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"u\":\"$email\",\"p\":\"$password\"}" "$STANDIN_ACCOUNT/api/User/Register"

clients=(c python-sync python-async)
if command -v mcs >/dev/null && command -v mono >/dev/null; then
  csharp=$(mktemp -d)
  trap 'rm -rf "$csharp"' EXIT
  mcs -nologo -warnaserror -target:library -out:"$csharp/AuthClient.dll" "$here"/../csharp/*.cs
  mcs -nologo -warnaserror -r:"$csharp/AuthClient.dll" -out:"$csharp/binding-login.exe" \
    "$here/BindingLogin.cs"
  clients+=(csharp-sync csharp-async)
fi

run() {
  case $1 in
    c) "$build/bench/login-loop" builtin "$logins" "$email" "$password" ;;
    python-*) python3 "$here/binding-login.py" "$here/../python" "$library" "${1#python-}" \
                "$logins" "$email" "$password" ;;
    csharp-*) LD_LIBRARY_PATH=$build mono "$csharp/binding-login.exe" "${1#csharp-}" \
                "$logins" "$email" "$password" ;;
  esac
}

declare -A times
for ((round = 0; round < rounds; round++)); do
  for client in "${clients[@]}"; do
    times[$client]+="$(run "$client") "
  done
done
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "bindings-logins $logins"
for client in "${clients[@]}"; do
  # shellcheck disable=SC2086
  echo "bindings-$client $(printf '%s\n' ${times[$client]} | median | awk -v n="$logins" '{ printf "%.9f", $1 / n }')"
  [ "$client" = c ] && continue
  # shellcheck disable=SC2086
  echo "bindings-$client-per-c $(paste <(printf '%s\n' ${times[$client]}) <(printf '%s\n' ${times[c]}) |
    awk '{ print $1 / $2 }' | median)"
done
