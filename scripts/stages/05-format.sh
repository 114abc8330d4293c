#!/usr/bin/env bash
# The tree matches .clang-format. The check is first shown to catch a file
# that does not: a formatted file with its layout broken must be refused.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
cp .clang-format "$probe_dir/"
printf 'int  main( ) {return 0 ;}\n' > "$probe_dir/Misformatted.cpp"
if bash scripts/format-check.sh "$probe_dir/Misformatted.cpp" >/dev/null; then
  echo "format check accepted a misformatted file"
  record_result 0 1
  exit 1
fi
if bash scripts/format-check.sh; then
  record_result 1 0
else
  record_result 0 1
  exit 1
fi
