# Shared by the test stages. Each stage starts with
#   set -uo pipefail
#   cd "$(dirname "$0")/../.."
#   source scripts/stages/common.bash
# and adds what it ran to the closing count: run_ctest for a ctest run,
# record_result for other checks; stage_configure and stage_build count a
# configure or build that fails as a failed stage.

# stage_configure CMAKE_ARGS...: configures (`--preset NAME` or `-S . -B DIR ...`).
stage_configure() {
  cmake "$@" && return 0
  record_result 0 1
  return 1
}

# stage_build BUILD_DIR [cmake --build args...]: builds with the stage's jobs.
stage_build() {
  local build=$1; shift
  cmake --build "$build" -j "$QORCLIENT_JOBS" "$@" && return 0
  record_result 0 1
  return 1
}

# stage_fail MESSAGE: a check outside ctest failed; counted, and the stage ends.
stage_fail() {
  echo "$(basename "$0" .sh): $*" >&2
  record_result 0 1
  exit 1
}

# run_ctest BUILD_DIR [ctest args...]: runs ctest, adds its counts to the summary.
run_ctest() {
  local build=$1; shift
  local log; log=$(mktemp)
  ctest --test-dir "$build" --output-on-failure -j "$QORCLIENT_JOBS" --timeout 300 "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  record_counts "$log"
  rm -f "$log"
  return "$rc"
}

# record_counts LOG: reads ctest's "N% tests passed, F tests failed out of T".
record_counts() {
  local line; line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$1" | tail -1)
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  if [ -z "$line" ]; then failed=1; total=1; fi
  echo "$((total - failed)) $failed" >> "${QORCLIENT_SUMMARY:-/dev/null}"
}

# record_result PASSED FAILED: for stages that are not ctest runs.
record_result() { echo "$1 $2" >> "${QORCLIENT_SUMMARY:-/dev/null}"; }
