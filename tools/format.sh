#!/usr/bin/env bash
# One layout for every C and C++ file of the project, as .clang-format at the root says.
#   tools/format.sh          rewrites the files in place
#   tools/format.sh --check  changes nothing; fails and names the files that differ (CI)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.cc' '*.hpp')
if [ "${1:-}" = "--check" ]; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/tesk-format.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/tesk-format.$$ | cut -d: -f1 | sort -u | sed 's/^/format: /' >&2
    rm -f /tmp/tesk-format.$$
    echo "format: run tools/format.sh to apply the layout" >&2
    exit 1
  fi
  rm -f /tmp/tesk-format.$$
  echo "format: every file follows .clang-format"
else
  clang-format -i "${files[@]}"
fi
