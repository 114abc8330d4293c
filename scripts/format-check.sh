#!/usr/bin/env bash
# Checks files against .clang-format without changing them.
# Usage: scripts/format-check.sh [FILE...]   (default: every C and C++ file git knows)
# Exits 1 and names each file that clang-format would change.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  files=("$@")
fi
status=0
for file in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (clang-format -i $file)"
    status=1
  fi
done
exit $status
