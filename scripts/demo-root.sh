# Sourced by scripts/demo.sh and scripts/stages/50-valgrind.sh: the demo's
# temporary system root and its stand-in servers.
#
#   demo_make_root BUILD ROOT [REGISTER POLICY STATE DATA]
#                               registry hive with the channel ports (the
#                               defaults unless given), a fresh sealing key,
#                               the demo policy, and the host folder
#                               ROOT/opt/demo with the demo host and, beside
#                               it, the stand-in log module
#   demo_start_servers BUILD ROOT
#                               the main server and the service, logging to
#                               ROOT/mainserver.log and ROOT/service.log; their
#                               process ids go into DEMO_PIDS
#   demo_stop_servers           ends the processes in DEMO_PIDS
#
# The targets the demo needs: qorclient qorclient-demo-host qorclient-service
# qorclient-mainserver ipclogx64 ipclog.
DEMO_TARGETS=(qorclient qorclient-demo-host qorclient-service qorclient-mainserver ipclogx64 ipclog)
DEMO_PIDS=()

demo_make_root() {
  local build=$1 root=$2
  local register=${3:-46000} policy=${4:-46025} state=${5:-46050} data=${6:-46075}
  mkdir -p "$root/etc/qorclient/registry" "$root/opt/demo"
  cat > "$root/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]
"Register"="$register"
"Policy"="$policy"
"PolicyState"="$state"
"Data"="$data"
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
  cp "$build/bin/qorclient-demo-host" "$root/opt/demo/"
  # Both variants: a 64-bit host takes ipclogx64.dll, a 32-bit one ipclog.dll.
  cp "$build/standins/logmodule/ipclogx64.dll" "$build/standins/logmodule/ipclog.dll" \
     "$root/opt/demo/"
}

demo_start_servers() {
  local build=$1 root=$2
  QORCLIENT_SYSTEM_ROOT=$root "$build/bin/qorclient-mainserver" > "$root/mainserver.log" 2>&1 &
  DEMO_PIDS+=($!)
  QORCLIENT_SYSTEM_ROOT=$root "$build/bin/qorclient-service" --accept demo-host --hex-limit 64 \
     --policies "$root/policies.txt" > "$root/service.log" 2>&1 < /dev/null &
  DEMO_PIDS+=($!)
  for _ in $(seq 100); do grep -q "service: ready" "$root/service.log" 2>/dev/null && return 0; sleep 0.05; done
  echo "demo: the service did not start" >&2
  cat "$root/service.log" >&2
  return 1
}

# demo_taken_port PORT...: the first of the ports that cannot be bound on
# loopback right now (someone listens there), or nothing.
demo_taken_port() {
  python3 - "$@" <<'PY'
import socket, sys
for port in sys.argv[1:]:
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", int(port)))
    except OSError:
        print(port)
        break
    finally:
        s.close()
PY
}

# Four loopback ports nobody listens on right now.
demo_free_ports() {
  python3 - <<'PY'
import socket
held = []
for _ in range(4):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

demo_stop_servers() {
  local pid
  for pid in "${DEMO_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${DEMO_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  DEMO_PIDS=()
}
