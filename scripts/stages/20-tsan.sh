#!/usr/bin/env bash
# The threaded paths under ThreadSanitizer: the buffer pool storms, the shared
# sealer from two threads, the receive loop stopped by Term from another
# thread, and end to end (the sanitizer then runs in the host process that
# loads the library): the fault cases and the soak, where the receive loop,
# the senders and the log module's threads run side by side; the inspector's
# digests beside its read, to the end and abandoned. Any report fails
# the test (halt_on_error; a child's report fails its exit code).
# Which tests these are is said where they are defined: the THREADED suites of
# qor_add_test (tests/*/CMakeLists.txt) carry the ctest label `threaded`, and
# the target threaded_tests builds their programs.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/tsan
stage_configure --preset tsan || exit 1
stage_build "$build" --target threaded_tests || exit 1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/stages/tsan.supp"
# The label alone: the programs not built above have no labelled entries.
run_ctest "$build" -L '^threaded$'
