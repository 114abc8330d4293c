#!/usr/bin/env bash
# Builds qorclient and runs the demo on loopback: the stand-in main server and
# service, and a host program that loads libqorclient.so, registers, receives a
# policy, sends a narrow and a wide record and a policy state report, and
# shuts down. Everything machine-wide lives in a temporary system root.
#   scripts/demo.sh [--ports REGISTER,POLICY,STATE,DATA] [BUILD_DIR]
# Without --ports: the default ports, or four free ones when one is taken.
# Installs only what the demo needs (scripts/install-deps.sh --demo).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/demo.sh [--ports REGISTER,POLICY,STATE,DATA] [BUILD_DIR]" >&2; exit 2; }
chosen=""
build=build/demo
while [ $# -gt 0 ]; do
  case "$1" in
    --ports) [ $# -ge 2 ] || usage; chosen=$2; shift 2 ;;
    --ports=*) chosen=${1#--ports=}; shift ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) build=$1; shift ;;
  esac
done
if [ -n "$chosen" ]; then
  IFS=, read -r -a ports <<<"$chosen"
  [ ${#ports[@]} -eq 4 ] || { echo "demo: --ports takes four ports: $chosen" >&2; exit 2; }
  for p in "${ports[@]}"; do
    [[ "$p" =~ ^[0-9]{1,5}$ ]] && [ "$((10#$p))" -ge 1 ] && [ "$((10#$p))" -le 65535 ] ||
      { echo "demo: not a port: $p" >&2; exit 2; }
  done
fi

bash scripts/install-deps.sh --demo
source scripts/demo-root.sh

cmake --preset demo -B "$build"
cmake --build "$build" -j "${QORCLIENT_JOBS:-$(nproc)}" --target "${DEMO_TARGETS[@]}"

root=$(mktemp -d /tmp/qorclient-demo-XXXXXX)
export QORCLIENT_SYSTEM_ROOT=$root
cleanup() { demo_stop_servers; rm -rf "$root"; }
trap cleanup EXIT

# The ports chosen, else the default ones unless one of them is taken: then
# four free ones.
if [ -n "$chosen" ]; then
  taken=$(demo_taken_port "${ports[@]}")
  [ -z "$taken" ] || { echo "demo: port $taken of --ports is taken" >&2; exit 1; }
else
  ports=(46000 46025 46050 46075)
  taken=$(demo_taken_port "${ports[@]}")
  if [ -n "$taken" ]; then
    read -r -a ports <<<"$(demo_free_ports)"
    echo "demo: port $taken is taken; using the free ports ${ports[*]} (Register Policy PolicyState Data)"
  fi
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
