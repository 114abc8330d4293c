#!/usr/bin/env bash
# The threaded paths under ThreadSanitizer: the buffer pool storms, the shared
# sealer from two threads, the receive loop stopped by Term from another
# thread, and end to end (the sanitizer then runs in the host process that
# loads the library): the fault cases and the soak, where the receive loop,
# the senders and the log module's threads run side by side; the inspector's
# digests beside its read, to the end and abandoned. Any report fails
# the test (halt_on_error; a child's report fails its exit code).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/tsan
cmake --preset tsan || { record_result 0 1; exit 1; }
cmake --build "$build" -j "$QORCLIENT_JOBS" --target encoding_tests channel_context_tests \
      channel_tests fault_tests soak_tests e2e_tests doctor_tests logmodule_tests tool_tests \
      qorclient-sigcheck || { record_result 0 1; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/stages/tsan.supp"
# Only the programs built above; the others' entries would read "NOT_BUILT".
run_ctest "$build" -R '^(CBufferPool|PoolBlock|ProcessBufferPool|ChannelContextSeal|SharedSealerSettings|SubPolicyLoop|ServiceFaults|ModuleFaults|ModuleFileFaults|LifecycleFaults|BusFaults|RegisterBounds|StreamLine|CHost|Doctor|SlotBuffer|Soak|CallerFaults)\.|^SigCheckTool\.(Md5IsTheFilesForSmallAndLargeFiles|AFileCutShortWhileReadIsNeverASignal|DigestsFollowingTheReadGiveTheCheckVerdict)$'
