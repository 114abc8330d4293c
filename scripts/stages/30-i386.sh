#!/usr/bin/env bash
# The whole suite again as a 32-bit x86 build (the i386-asan preset: g++ -m32
# on Debian's i386 multiarch libraries, under ASan and UBSan): the word size,
# the calling conventions of the log module and the exports, and the module
# variant a 32-bit process on a 64-bit system takes.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/i386
stage_configure --preset i386-asan || exit 1
stage_build "$build" || exit 1
# A 64-bit library here would mean the toolchain setting did not take.
file -L "$build/lib/libqorclient.so"
file -L "$build/lib/libqorclient.so" | grep -q "ELF 32-bit" || stage_fail "the library is not 32-bit"
# intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor (GCC 12)
# takes a dynamic TLS block that happens to start 16 bytes into a page for a
# glibc 2.19 header, and the leak check's thread scan then reads a bogus range
# and dies ("Tracer caught signal 11") in a host that loaded the library; which
# processes it hits depends on the heap's layout alone.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest "$build"
