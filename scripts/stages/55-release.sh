#!/usr/bin/env bash
# A user's plain build: the whole tree (tests and benchmarks included) in
# Release with the defaults, no -Werror. Passes when it builds.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/release
if cmake --preset release &&
   cmake --build "$build" -j "$QORCLIENT_JOBS"; then
  record_result 1 0
else
  record_result 0 1
  exit 1
fi
