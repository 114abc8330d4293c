#!/usr/bin/env bash
# The whole suite under ASan+UBSan.
set -uo pipefail
source scripts/stages/common.bash
build=build/asan
# A configure or build that fails is a failed stage in the closing count too.
cmake --preset asan || { record_result 0 1; exit 1; }
cmake --build "$build" -j "$QORCLIENT_JOBS" || { record_result 0 1; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest "$build"
