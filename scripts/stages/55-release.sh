#!/usr/bin/env bash
# A user's plain build: the whole tree (tests and benchmarks included) in
# Release with the defaults, no -Werror. Passes when it builds and when the
# library, the tools, the stand-ins and the stand-in module carry Debian's
# hardening (scripts/stages/check-hardening.sh says what is looked at).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/release
stage_configure --preset release || exit 1
stage_build "$build" || exit 1
passed=1  # the build; the hardening check is the second result
failed=0
objects=("$build"/lib/libqorclient.so.*.*.* "$build"/standins/logmodule/ipclog.dll
         "$build"/standins/logmodule/ipclogx64.dll)
for program in qorclient-service qorclient-mainserver qorclient-sigcheck qorclient-debugview \
               qorclient-doctor qorclient-demo-host qorclient-c-host; do
  objects+=("$build/bin/$program")
done
if bash scripts/stages/check-hardening.sh "$build/compile_commands.json" "${objects[@]}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
record_result "$passed" "$failed"
echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
