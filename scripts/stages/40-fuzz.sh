#!/usr/bin/env bash
# The libFuzzer targets (clang, -fsanitize=fuzzer,address,undefined), each for
# a bounded time: QORCLIENT_FUZZ_SECONDS per target, 12 by default (ten
# targets one after the other: two minutes, one core, as six targets at 20 s
# took). The long run is scripts/fuzz-long.sh (fuzz/README.md). A longer
# stage run, ten minutes per target:
#   QORCLIENT_FUZZ_SECONDS=600 bash scripts/stages/40-fuzz.sh
# Only some targets: QORCLIENT_FUZZ_TARGETS="trust_pkcs7_fuzz channels_open_fuzz".
# Seeds come from fuzz/seeds (qorclient-fuzz-seeds) and the signed fixtures;
# each target's corpus grows in build/fuzz/corpus/<target> from run to run. A
# crash, leak, sanitizer report or time-out fails the target and leaves its
# input in build/fuzz/artifacts/; replay it with
#   QORCLIENT_SYSTEM_ROOT=$PWD/build/fuzz/seeds/root build/fuzz/bin/<target> <file>
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/fuzz
seconds=${QORCLIENT_FUZZ_SECONDS:-12}
read -r -a targets <<<"${QORCLIENT_FUZZ_TARGETS:-encoding_parse_fuzz channels_open_fuzz channels_registration_reply_fuzz fuzz_find_der_element trust_timestamp_fuzz fuzz_signed_module trust_pkcs7_fuzz fuzz_store_file fuzz_certificate_choices fuzz_registry_hive fuzz_seal_settings}"

cmake --preset fuzz ||
  { record_result 0 1; exit 1; }
cmake --build "$build" -j "$QORCLIENT_JOBS" --target "${targets[@]}" qorclient-fuzz-seeds ||
  { record_result 0 1; exit 1; }
sh tests/fixtures/make-signed-fixtures.sh "$build/fixtures" || { record_result 0 1; exit 1; }
# Fresh seeds; the system root (and its key) stays, so grown corpora still open.
find "$build/seeds" -mindepth 1 -maxdepth 1 ! -name root -exec rm -rf {} + 2>/dev/null
"$build/bin/qorclient-fuzz-seeds" "$build/seeds" "$build/fixtures" || { record_result 0 1; exit 1; }

export QORCLIENT_SYSTEM_ROOT=$PWD/$build/seeds/root
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts" "$build/logs"
passed=0 failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus"
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "$build/seeds/$target" > "$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $target ok: ${runs:-0} executions in ${seconds}s, corpus $units inputs"
    passed=$((passed + 1))
  else
    echo "fuzz: $target FAILED (exit $rc) after ${runs:-?} executions; log $log"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20
    failed=$((failed + 1))
  fi
done
record_result "$passed" "$failed"
[ "$failed" -eq 0 ]
