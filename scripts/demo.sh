#!/usr/bin/env bash
# Builds qorclient and runs the demo on loopback: the stand-in main server and
# service, and a host program that loads libqorclient.so, registers, receives a
# policy, sends a narrow and a wide record and a policy state report, and
# shuts down. Everything machine-wide lives in a temporary system root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/demo-root.sh

build=${1:-build/demo}
cmake --preset demo -B "$build"
cmake --build "$build" -j "$(nproc)" --target "${DEMO_TARGETS[@]}"

root=$(mktemp -d /tmp/qorclient-demo-XXXXXX)
export QORCLIENT_SYSTEM_ROOT=$root
cleanup() { demo_stop_servers; rm -rf "$root"; }
trap cleanup EXIT

# The default ports, unless one of them is taken: then four free ones.
ports=(46000 46025 46050 46075)
taken=$(demo_taken_port "${ports[@]}")
if [ -n "$taken" ]; then
  read -r -a ports <<<"$(demo_free_ports)"
  echo "demo: port $taken is taken; using the free ports ${ports[*]} (Register Policy PolicyState Data)"
fi
demo_make_root "$build" "$root" "${ports[@]}"
demo_start_servers "$build" "$root"

echo "== host"
"$root/opt/demo/qorclient-demo-host" demo-host 1.0
sleep 0.5
echo "== service log"
cat "$root/service.log"
echo "== main server log (the stand-in module carries no signature, so its check is reported)"
cat "$root/mainserver.log"
