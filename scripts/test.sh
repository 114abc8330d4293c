#!/usr/bin/env bash
# Builds and runs every test of qorclient. The stages are the scripts in
# scripts/stages/, run in name order, each with a build folder of its own
# under build/ (10-asan: the whole suite under ASan and UBSan).
# Usage: scripts/test.sh              all stages
#        scripts/test.sh asan ...     only the named ones
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

export QORCLIENT_JOBS=${QORCLIENT_JOBS:-$(nproc)}
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export QORCLIENT_SUMMARY=$summary

status=0
for script in scripts/stages/[0-9]*.sh; do
  name=$(basename "$script" .sh); name=${name#*-}
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "=== stage $name"
  bash "$script" || status=1
done

# One closing line over every stage.
awk '{p += $1; f += $2} END {printf "tests: %d passed, %d failed\n", p, f}' "$summary"
exit $status
