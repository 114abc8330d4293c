#!/usr/bin/env bash
# The long fuzz run: every target until 10^7 executions or an hour, whichever
# comes first (QORCLIENT_FUZZ_RUNS, QORCLIENT_FUZZ_SECONDS), at most
# QORCLIENT_FUZZ_PARALLEL (6) at once, nice'd. Not part of scripts/test.sh.
#   bash scripts/fuzz-long.sh            # builds, makes the seeds, runs
# QORCLIENT_FUZZ_APPEND=1 runs the named targets with the binaries and seeds
# already there and adds their lines to the summary (a target run again).
# Each target's corpus grows in build/fuzz/long/corpus/<target> (apart from
# the fuzz stage's own); its log is build/fuzz/long/logs/<target>.log, a crash
# input build/fuzz/long/artifacts/<target>-*, and the figures of every target
# that has ended are in build/fuzz/long/summary.txt (see fuzz/README.md).
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
long=$build/long
runs=${QORCLIENT_FUZZ_RUNS:-10000000}
seconds=${QORCLIENT_FUZZ_SECONDS:-3600}
parallel=${QORCLIENT_FUZZ_PARALLEL:-6}
# The slowest first, so that the fast ones fill the places they leave.
read -r -a targets <<<"${QORCLIENT_FUZZ_TARGETS:-fuzz_signed_module trust_pkcs7_fuzz fuzz_store_file trust_timestamp_fuzz fuzz_registry_hive channels_open_fuzz channels_registration_reply_fuzz encoding_parse_fuzz fuzz_certificate_choices fuzz_seal_settings fuzz_find_der_element}"

append=${QORCLIENT_FUZZ_APPEND:-0}
mkdir -p "$long/logs" "$long/artifacts"
if [ "$append" != 1 ]; then
  cmake --preset fuzz >/dev/null || exit 1
  cmake --build "$build" -j "${QORCLIENT_JOBS:-4}" --target "${targets[@]}" qorclient-fuzz-seeds ||
    exit 1
  sh tests/fixtures/make-signed-fixtures.sh "$build/fixtures" || exit 1
  find "$build/seeds" -mindepth 1 -maxdepth 1 ! -name root -exec rm -rf {} + 2>/dev/null
  "$build/bin/qorclient-fuzz-seeds" "$build/seeds" "$build/fixtures" || exit 1
  : > "$long/summary.txt"
fi
export QORCLIENT_SYSTEM_ROOT=$PWD/$build/seeds/root
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One line per target: executions, seconds, executions a second, coverage
# (edges, features), corpus size, exit status.
summarise() {
  local target=$1 rc=$2 log=$long/logs/$1.log
  local done_line; done_line=$(grep -E '^#[0-9]+.*DONE' "$log" | tail -1)
  local execs; execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local rate; rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  local cov ft
  cov=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<<"$done_line")
  ft=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<<"$done_line")
  printf '%s executions=%s seconds=%s exec/s=%s cov=%s ft=%s corpus=%s exit=%s\n' \
    "$target" "${execs:-?}" "$3" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "$(find "$long/corpus/$target" -type f | wc -l)" "$rc" >> "$long/summary.txt"
}

run() {
  local target=$1 start; start=$(date +%s)
  mkdir -p "$long/corpus/$target"
  nice -n 10 "$build/bin/$target" -runs="$runs" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$long/artifacts/$target-" \
    "$long/corpus/$target" "$build/seeds/$target" > "$long/logs/$target.log" 2>&1
  summarise "$target" $? $(($(date +%s) - start))
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run "$target" &
done
wait
echo "fuzz-long: done; $long/summary.txt"
