#!/usr/bin/env bash
# End to end under Wine: the stand-in service runs natively on Linux, the
# Windows hosts under Wine load qorclient.dll and the Windows stand-in log
# module beside them, all on loopback.
#   wine-e2e.sh SERVICE BIN BITS
#     SERVICE  the native qorclient-service
#     BIN      the Windows build's bin/ (the DLLs, the hosts, the owner)
#     BITS     32 or 64: the word size of what BIN holds
# Needs the Wine prefix of the win32 stage in WINEPREFIX. The ports are free
# ones, written to the service's hive and to both views of the Wine registry;
# the sealing key is made here, in one root folder the service reads as a
# Linux path and the library as the same folder through Wine's drive Z:.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SERVICE BIN BITS" >&2; exit 2; }
service=$1 bin=$2 bits=$3
[ -n "${WINEPREFIX:-}" ] || { echo "wine-e2e: WINEPREFIX is not set" >&2; exit 2; }

root=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
failures=0
fail() { echo "wine-e2e[$bits]: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "wine-e2e[$bits]: ok: $*"; }

# Four free loopback ports, held together while they are chosen.
read -r register policy state data < <(python3 -c '
import socket
held = [socket.socket() for _ in range(4)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')

mkdir -p "$root/etc/qorclient/registry"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"Register"="%s"\n"Policy"="%s"\n"PolicyState"="%s"\n"Data"="%s"\n' \
  "$register" "$policy" "$state" "$data" > "$root/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg"
# The key: made here, never a literal; mode 0600, which Wine shows as a
# descriptor granting only the owner and SYSTEM.
(umask 077
 { echo "key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')"
   echo "nonce=$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')"; } > "$root/etc/qorclient/seal.key")

# Hosts registered under a name of their word size, each sent its own policy.
demo=demo-host-$bits chost=c-host-$bits runtime=runtime-host-$bits
cat > "$root/policies.txt" <<POLICIES
@topic=$demo
id=21
version=4
content=for the demo host
module=ipclog
end

@topic=$chost
id=17
version=3
content=from the service
end
POLICIES

for view in 32 64; do
  for pair in "Register $register" "Policy $policy" "PolicyState $state" "Data $data"; do
    set -- $pair
    wine reg add 'HKLM\SOFTWARE\qorclient\IpcChannelInfo' /v "$1" /t REG_SZ /d "$2" /f \
      "/reg:$view" >/dev/null 2>&1 || fail "reg add $1 in the $view-bit view"
  done
done

QORCLIENT_SYSTEM_ROOT=$root "$service" --accept "$demo" --accept "$chost" --accept "$runtime" \
  --policies "$root/policies.txt" > "$root/service.log" 2> "$root/service.err" &
pids+=($!)
wait_for() {  # FILE TEXT SECONDS
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for "$root/service.err" "ready register=$register" 10 || {
  cat "$root/service.err" >&2; fail "the service did not start"; exit 1; }

# The report lines of the unsigned stand-in module arrive here.
wine "$bin/qor_mailslot_owner.exe" 60 > "$root/mailslot.log" 2>/dev/null &
pids+=($!)
wait_for "$root/mailslot.log" ready 30 || fail "the mailslot owner did not start"

# The library reads the key through Wine's Z: drive, the same folder.
export QORCLIENT_SYSTEM_ROOT="Z:${root//\//\\}"
run_host() {  # NAME EXE ARGS...
  local name=$1; shift
  (cd "$bin" && timeout 60 wine "$@" > "$root/$name.out" 2>"$root/$name.err")
  local rc=$?
  [ $rc -eq 0 ] || { cat "$root/$name.out" >&2; fail "$name exited with $rc"; }
}
expect_line() {  # FILE TEXT WHAT
  grep -qF -- "$2" "$1" && pass "$3" || { fail "$3: no line with: $2"; cat "$1" >&2; }
}

run_host demo qorclient-demo-host.exe "$demo" 2.0
expect_line "$root/demo.out" "host: registered" "demo host registered"
expect_line "$root/demo.out" 'host: policy id=21 version=4 content="for the demo host" module="ipclog"' \
  "demo host (C++) received its policy"
expect_line "$root/demo.out" "host: SendData -> 1" "demo host SendData"
expect_line "$root/demo.out" "host: SendDataW -> 1" "demo host SendDataW"
expect_line "$root/demo.out" "host: SendPolicyState -> 1" "demo host SendPolicyState"
expect_line "$root/demo.out" "host: SubPolicy returned false" "demo host's receive loop ended by Term"
expect_line "$root/demo.out" "host: done" "demo host done"

run_host c-host qorclient-c-host.exe "$chost" 2.5
for line in "c-host: Register -> true" 'c-host: policy id=17 version=3 content="from the service"' \
    "c-host: policy arrived -> true" "c-host: SendData -> true" "c-host: SendDataW -> true" \
    "c-host: SendPolicyState -> true" "c-host: SubPolicy (returned) -> false" \
    "c-host: receiver joined -> true"; do
  expect_line "$root/c-host.out" "$line" "C host: $line"
done

run_host runtime qor_runtime_host.exe "$runtime"
for line in "runtime: Register ordinal 1 same" "runtime: SendData ordinal 2 same" \
    "runtime: SendDataW ordinal 3 same" "runtime: SendPolicyState ordinal 4 same" \
    "runtime: SubPolicy ordinal 5 same" "runtime: Term ordinal 6 same" "runtime: ordinal 7 absent" \
    "runtime: Register -> true" "runtime: SendData -> true" "runtime: FreeLibrary -> true"; do
  expect_line "$root/runtime.out" "$line" "$line"
done

# The service decoded every message, as on Linux.
service_line() {  # WHAT PARTS...
  local what=$1; shift
  local i line
  for ((i = 0; i < 50; i++)); do
    while IFS= read -r line; do
      local all=1 part
      for part in "$@"; do [[ $line == *"$part"* ]] || { all=0; break; }; done
      [ $all -eq 1 ] && { pass "service: $what"; return; }
    done < "$root/service.log"
    sleep 0.1
  done
  fail "service: $what: no line with: $*"
}
service_line "registered the demo host" "register: id=\"$demo\"" 'version="2.0"' accept
service_line "registered the C host" "register: id=\"$chost\"" 'version="2.5"' accept
service_line "registered the runtime host" "register: id=\"$runtime\"" 'version="1.0"' accept
service_line "demo host's record" "data: " kind=4 "hello from $demo"
service_line "demo host's wide record" "data: " kind=5 'wide record: \xe5\xae\xbd\xe5\xad\x97\xe7\xac\xa6'
service_line "demo host's policy state" "policystate: " kind=3 '"7"' '"3"' "2026-12-22 17:00:00"
service_line "C host's record" "data: " kind=4 "hello from a C host"
service_line "C host's wide record" "data: " kind=5 'C host\xe4\xb8\xad\xe6\x96\x87'
service_line "C host's policy state" "policystate: " kind=3 '"17"' '"3"' "2026-01-01 00:00:00"
service_line "runtime host's record" "data: " kind=4 "hello from the runtime host"

# One report line per host process: the module is unsigned. Ten fields: kind,
# check, process id, host path, module path, signed, verdict, issuers,
# signers, the module's MD5.
module=ipclog.dll; [ "$bits" = 64 ] && module=ipclogx64.dll
for exe in qorclient-demo-host.exe qorclient-c-host.exe qor_runtime_host.exe; do
  if awk -F'|' -v exe="$exe" -v module="$module" '
      function ends(text, tail) { return substr(text, length(text) - length(tail) + 1) == tail }
      { sub(/\r$/, "") }  # the line ends of a Windows program
      NF == 10 && $1 == "mailslot: QorModuleCheck" && $2 == "CertificateCheck" && $3 ~ /^[0-9]+$/ &&
      ends($4, "\\" exe) && ends($5, "\\" module) && $6 == "false" && $7 == "" && $8 == "" && $9 == "" &&
      $10 ~ /^[0-9a-f]+$/ && length($10) == 32 { found = 1 }
      END { exit !found }' "$root/mailslot.log"; then
    pass "mailslot: the report line of $exe"
  else
    fail "mailslot: no report line of $exe"; cat "$root/mailslot.log" >&2
  fi
done

if [ $failures -gt 0 ]; then
  echo "--- service log" >&2; cat "$root/service.log" "$root/service.err" >&2
  exit 1
fi
echo "wine-e2e[$bits]: every check passed"
