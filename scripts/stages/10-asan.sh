#!/usr/bin/env bash
# The whole suite under ASan+UBSan.
set -uo pipefail
source scripts/stages/common.bash
build=build/asan
cmake --preset asan || exit 1
cmake --build "$build" -j "$QORCLIENT_JOBS" || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest "$build"
