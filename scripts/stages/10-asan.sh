#!/usr/bin/env bash
# The whole suite under ASan+UBSan.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/asan
stage_configure --preset asan || exit 1
stage_build "$build" || exit 1
# intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor (GCC 12)
# takes a dynamic TLS block that happens to start 16 bytes into a page for a
# glibc 2.19 header, and the leak check's thread scan then reads a bogus range
# and dies ("Tracer caught signal 11") in a host that loaded the library; which
# processes it hits depends on the heap's layout alone.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest "$build"
