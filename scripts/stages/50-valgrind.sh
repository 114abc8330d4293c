#!/usr/bin/env bash
# The demo under valgrind: a Release build without sanitizers, the demo's
# system root, main server and service (scripts/demo-root.sh), and the demo
# host run by memcheck. Passes when memcheck finds no errors and no definite
# leaks and the host did its whole round (registered, got its policy, sent
# all three messages, shut down).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
source scripts/demo-root.sh
build=build/demo
stage_configure --preset demo || exit 1
stage_build "$build" --target "${DEMO_TARGETS[@]}" || exit 1

root=$(mktemp -d /tmp/qorclient-valgrind-XXXXXX)
export QORCLIENT_SYSTEM_ROOT=$root
cleanup() { demo_stop_servers; rm -rf "$root"; }
trap cleanup EXIT
# Ports of its own: the demo's defaults may be taken on a shared machine.
# shellcheck disable=SC2046 # four words, one port each
demo_make_root "$build" "$root" $(demo_free_ports)
demo_start_servers "$build" "$root" || stage_fail "the demo's servers did not start"

valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
         --log-file="$root/valgrind.log" "$root/opt/demo/qorclient-demo-host" demo-host 1.0 \
         > "$root/host.log" 2>&1
rc=$?
cat "$root/host.log"
sed -n '/HEAP SUMMARY/,$p' "$root/valgrind.log"

failed=0
[ "$rc" -eq 0 ] || { echo "valgrind: the host under memcheck exited with $rc"; failed=1; }
for line in "host: registered" "host: policy id=7" "host: SendData -> 1" "host: SendDataW -> 1" \
            "host: SendPolicyState -> 1" "host: done"; do
  grep -qF "$line" "$root/host.log" || { echo "valgrind: missing \"$line\""; failed=1; }
done
grep -q "definitely lost: 0 bytes" "$root/valgrind.log" ||
  grep -q "All heap blocks were freed" "$root/valgrind.log" ||
  { echo "valgrind: definite leaks"; failed=1; }
if [ "$failed" -ne 0 ]; then
  cat "$root/valgrind.log"
  record_result 0 1
  exit 1
fi
echo "valgrind: no errors, no definite leaks"
record_result 1 0
