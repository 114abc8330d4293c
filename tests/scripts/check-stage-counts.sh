#!/usr/bin/env bash
# A stage whose configure fails is one failed result in the closing
# "N passed, N failed" line, as every other stage's failure is: each stage
# that configures a preset runs with a cmake that fails, and must add
# "0 1" to the summary (record_result) and exit non-zero.
set -uo pipefail
work=$(mktemp -d /tmp/qorclient-stages-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "cmake (stub): configure fails" >&2\nexit 1\n' > "$work/bin/cmake"
chmod +x "$work/bin/cmake"
status=0
for stage in scripts/stages/10-asan.sh scripts/stages/20-tsan.sh scripts/stages/30-i386.sh \
             scripts/stages/55-release.sh; do
  : > "$work/summary"
  PATH="$work/bin:$PATH" QORCLIENT_SUMMARY="$work/summary" QORCLIENT_JOBS=1 \
    bash "$stage" >"$work/log" 2>&1
  rc=$?
  counted=$(cat "$work/summary")
  if [ "$rc" -ne 0 ] && [ "$counted" = "0 1" ]; then
    echo "ok: $stage counts its failed configure"
  else
    echo "FAILED: $stage exited $rc and recorded '${counted}' (want a failure and '0 1')"
    status=1
  fi
done
exit $status
