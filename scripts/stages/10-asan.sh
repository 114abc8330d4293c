#!/usr/bin/env bash
# The whole suite under ASan+UBSan.
set -uo pipefail
source scripts/stages/common.bash
build=build/asan
# A configure or build that fails is a failed stage in the closing count too.
cmake --preset asan || { record_result 0 1; exit 1; }
cmake --build "$build" -j "$QORCLIENT_JOBS" || { record_result 0 1; exit 1; }
# intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor (GCC 12)
# takes a dynamic TLS block that happens to start 16 bytes into a page for a
# glibc 2.19 header, and the leak check's thread scan then reads a bogus range
# and dies ("Tracer caught signal 11") in a host that loaded the library; which
# processes it hits depends on the heap's layout alone.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest "$build"
