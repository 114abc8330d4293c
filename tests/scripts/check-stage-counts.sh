#!/usr/bin/env bash
# A stage whose configure or build fails is one failed result in the closing
# "N passed, N failed" line, as every other stage's failure is: each stage
# that configures a preset runs with a cmake that fails at that step (the
# argument: configure or build), and must add "0 1" to the summary
# (record_result) and exit non-zero.
set -uo pipefail
step=${1:?configure or build}
work=$(mktemp -d /tmp/qorclient-stages-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
case $step in
  configure) printf '#!/bin/sh\necho "cmake (stub): configure fails" >&2\nexit 1\n' ;;
  build) printf '#!/bin/sh\n[ "$1" = --build ] || exit 0\necho "cmake (stub): build fails" >&2\nexit 1\n' ;;
  *) echo "unknown step $step" >&2; exit 2 ;;
esac > "$work/bin/cmake"
chmod +x "$work/bin/cmake"
status=0
for stage in scripts/stages/10-asan.sh scripts/stages/20-tsan.sh scripts/stages/30-i386.sh \
             scripts/stages/50-valgrind.sh scripts/stages/55-release.sh; do
  : > "$work/summary"
  PATH="$work/bin:$PATH" QORCLIENT_SUMMARY="$work/summary" QORCLIENT_JOBS=1 \
    bash "$stage" >"$work/log" 2>&1
  rc=$?
  counted=$(cat "$work/summary")
  if [ "$rc" -ne 0 ] && [ "$counted" = "0 1" ]; then
    echo "ok: $stage counts its failed $step"
  else
    echo "FAILED: $stage exited $rc and recorded '${counted}' (want a failure and '0 1')"
    status=1
  fi
done
exit $status
