#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the C and C++ sources are laid out as .clang-format says:
#   scripts/check-format.sh           names each file clang-format would
#                                     change, and fails if there is one
#   scripts/check-format.sh --apply   rewrites them in place
# clang-format's releases lay the same settings out differently here and
# there, so the check holds the tree to the releases whose output on it was
# seen to agree (Debian 12's 14 and Debian 13's 19); with any other release
# it says so and skips (exit status 77, which ctest counts as skipped).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
checked_releases=(14 19)
folders=(include src tests bench examples)
skipped=77

apply=
if [ "${1:-}" = --apply ]; then
  apply=1
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--apply]" >&2
  exit 64
fi

command -v clang-format >/dev/null ||
  { echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
release=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
if [[ ! " ${checked_releases[*]} " =~ " ${release:-none} " ]]; then
  echo "check-format: clang-format ${release:-of unknown release} is not one whose layout was" \
       "checked (${checked_releases[*]}): skipped"
  exit "$skipped"
fi

mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ -n "$apply" ]; then
  clang-format -i "${files[@]}"
  exit
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'check-format: not laid out as .clang-format says (scripts/check-format.sh --apply):\n' >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says (clang-format $release)"
