#!/usr/bin/env bash
# Builds qorclient and runs the demo on loopback: the stand-in main server and
# service, and a host program that loads libqorclient.so, registers, receives a
# policy, sends a narrow and a wide record and a policy state report, and
# shuts down. Everything machine-wide lives in a temporary system root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${1:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORCLIENT_TESTS=OFF -DQORCLIENT_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target qorclient qorclient-demo-host qorclient-service \
      qorclient-mainserver ipclogx64 ipclog

root=$(mktemp -d /tmp/qorclient-demo-XXXXXX)
export QORCLIENT_SYSTEM_ROOT=$root
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$root"; }
trap cleanup EXIT

# The registry hive with the channel ports (the defaults, written out).
mkdir -p "$root/etc/qorclient/registry"
cat > "$root/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\qorclient\IpcChannelInfo]
"Register"="46000"
"Policy"="46025"
"PolicyState"="46050"
"Data"="46075"
REG
# A fresh sealing key and nonce, readable by this user only.
(umask 077; printf 'key=%s\nnonce=%s\n' "$(openssl rand -hex 32)" "$(openssl rand -hex 8)" \
   > "$root/etc/qorclient/seal.key")

cat > "$root/policies.txt" <<'POL'
# one policy for the demo host
@topic=demo-host
id=7
version=3
content=block usb storage
module=device-guard
runcycle=60
isupload=1
deadline=2027-01-31
state=1
end
POL

# The host folder: the program and, beside it, the log module.
mkdir -p "$root/opt/demo"
cp "$build/bin/qorclient-demo-host" "$root/opt/demo/"
cp "$build/standins/logmodule/ipclogx64.dll" "$root/opt/demo/"

"$build/bin/qorclient-mainserver" > "$root/mainserver.log" 2>&1 & pids+=($!)
"$build/bin/qorclient-service" --accept demo-host --policies "$root/policies.txt" \
   > "$root/service.log" 2>&1 < /dev/null & pids+=($!)
for _ in $(seq 100); do grep -q "service: ready" "$root/service.log" 2>/dev/null && break; sleep 0.05; done

echo "== host"
"$root/opt/demo/qorclient-demo-host" demo-host 1.0
sleep 0.5
echo "== service log"
cat "$root/service.log"
echo "== main server log (the stand-in module carries no signature, so its check is reported)"
cat "$root/mainserver.log"
