#!/usr/bin/env bash
# Installs qorclient with `cmake --install` into a temporary prefix and builds
# the example host (examples/consumer) against it, by CMake and by pkg-config;
# makes the Debian package with CPack, installs it with apt, builds the example
# that the package carries against /usr, and removes the package again. Each
# build's host runs against the installed stand-ins and tools. Runs as root
# (or with sudo) for the apt steps.
set -uo pipefail
source scripts/stages/common.bash
build=build/package
work=$(mktemp -d /tmp/qorclient-package-XXXXXX)
passed=0
failed=0
installed_here=0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ "$installed_here" -eq 1 ] && remove_package >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# check NAME COMMAND...: one counted result; the command's output goes to a log
# shown only when it fails.
check() {
  local name=$1; shift
  local log="$work/check.log"
  if "$@" >"$log" 2>&1; then
    echo "ok: $name"; passed=$((passed + 1))
  else
    echo "FAILED: $name"; sed 's/^/    /' "$log"; failed=$((failed + 1))
  fi
}

finish() {
  record_result "$passed" "$failed"
  echo "package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

# wait_for FILE PATTERN: up to 10 s for an extended-regex line in FILE.
wait_for() {
  for _ in $(seq 200); do grep -qE -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "no line matching '$2' in $1:"; cat "$1" 2>/dev/null; return 1
}

# stop PID: SIGTERM and reap; true when it exited with status 0.
stop() {
  kill -TERM "$1" 2>/dev/null || return 1
  wait "$1"
}

free_ports() {
  python3 -c 'import socket
s=[socket.socket() for _ in range(4)]
[x.bind(("127.0.0.1", 0)) for x in s]
print(" ".join(str(x.getsockname()[1]) for x in s))'
}

# make_root DIR: a system root with the registry hive (free ports) and a fresh
# sealing key.
make_root() {
  local root=$1 ports
  read -r -a ports <<<"$(free_ports)"
  mkdir -p "$root/etc/qorclient/registry"
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"Register"="%s"\n"Policy"="%s"\n"PolicyState"="%s"\n"Data"="%s"\n' \
    "${ports[@]}" > "$root/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg"
  (umask 077; printf 'key=%s\nnonce=%s\n' "$(openssl rand -hex 32)" "$(openssl rand -hex 8)" \
     > "$root/etc/qorclient/seal.key")
}

# build_consumer SOURCE OUT PACKAGE_DIR [CMAKE_PREFIX_PATH]: configures and
# builds the example, then checks that find_package took the expected tree.
build_consumer() {
  local source=$1 out=$2 expected=$3 prefix=${4:-}
  cmake -S "$source" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} || return 1
  cmake --build "$out" || return 1
  local found; found=$(sed -n 's/^qorclient_DIR:PATH=//p' "$out/CMakeCache.txt")
  echo "qorclient_DIR=$found"
  [ "$(realpath "$found")" = "$(realpath "$expected")" ]
}

# build_with_pkgconfig SOURCE OUT [PKG_CONFIG_PATH]: compiles the example with
# the flags of qorclient.pc and runs it in its term-only mode.
build_with_pkgconfig() {
  local source=$1 out=$2 path=${3:-}
  local flags rpath=""
  flags=$(PKG_CONFIG_PATH=$path pkg-config --cflags --libs qorclient) || return 1
  # A private prefix is not on the loader's path.
  [ -n "$path" ] && rpath="-Wl,-rpath,$(PKG_CONFIG_PATH=$path pkg-config --variable=libdir qorclient)"
  echo "flags: $flags $rpath"
  mkdir -p "$out"
  # shellcheck disable=SC2086
  c++ -std=c++17 -Wall -Wextra -Werror "$source/main.cpp" -o "$out/consumer-pc" $flags $rpath \
    || return 1
  local output; output=$("$out/consumer-pc" --term-only) || return 1
  echo "$output"
  [ "$output" = "consumer: Term -> false" ]
}

# run_host BINDIR MODULEDIR HOST: the installed main server, service and
# debugger viewer under a new system root; the host (with the installed log
# module beside it) registers and sends, which the service logs and whose
# failed module check (the stand-in module is unsigned) the main server
# prints; a term-only run with the main server gone shows the lost report on
# the viewer. Every program stops on SIGTERM and leaves no socket file.
run_host() {
  local bin=$1 modules=$2 host=$3
  local root; root=$(mktemp -d "$work/root-XXXXXX")
  make_root "$root"
  cp "$modules/ipclog.dll" "$modules/ipclogx64.dll" "$(dirname "$host")/" || return 1
  local -x QORCLIENT_SYSTEM_ROOT=$root

  "$bin/qorclient-mainserver" >"$root/mainserver.log" 2>&1 &
  local mainserver=$!
  "$bin/qorclient-service" --accept consumer-host >"$root/service.log" 2>&1 </dev/null &
  local service=$!
  "$bin/qorclient-debugview" >"$root/debugview.log" 2>&1 &
  local viewer=$!
  host_session "$host" "$root" "$mainserver" "$service" "$viewer"
  local rc=$?
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ "$rc" -eq 0 ] || return 1
  local left; left=$(find "$root/run" -type s 2>/dev/null)
  [ -z "$left" ] || { echo "socket files left behind: $left"; return 1; }
}

host_session() {
  local host=$1 root=$2 mainserver=$3 service=$4 viewer=$5
  wait_for "$root/mainserver.log" '^mainserver: listening' || return 1
  wait_for "$root/service.log" '^service: ready' || return 1
  wait_for "$root/debugview.log" '^debugview: listening' || return 1

  "$host" consumer-host 2.0 || return 1
  wait_for "$root/service.log" '^register: id="consumer-host" version="2.0" .*verdict=accept' || return 1
  wait_for "$root/service.log" '^data: port=.* kind=4 ' || return 1
  wait_for "$root/service.log" '^policystate: port=.* kind=3 ' || return 1
  wait_for "$root/mainserver.log" \
    "^QorModuleCheck\|CertificateCheck\|[0-9]+\|$host\|$(dirname "$host")/ipclog(x64)?\.dll\|false\|\|\|\|[0-9a-f]{32}$" \
    || return 1
  stop "$mainserver" || return 1

  "$host" --term-only || return 1
  wait_for "$root/debugview.log" '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} SendMsgInfo CreateFile error\.2$' \
    || return 1
  stop "$viewer" || return 1
  stop "$service" || return 1
}

# inspect_module BINDIR MODULE: the installed inspector on the unsigned
# stand-in module, read by a JSON parser.
inspect_module() {
  local root; root=$(mktemp -d "$work/root-XXXXXX")
  local json rc
  json=$(QORCLIENT_SYSTEM_ROOT=$root "$1/qorclient-sigcheck" --json "$2"); rc=$?
  echo "$json"
  [ "$rc" -eq 1 ] || return 1
  python3 -c 'import json, sys
report = json.loads(sys.argv[1])
assert report["check"] == "fail", report
assert report["reasons"] == ["no signature found"], report
assert report["signatures"] == [], report
assert len(report["md5"]) == 32, report' "$json"
}

# The package's ldconfig script keeps it listed as "config-files" after the
# removal; the purge clears that too.
remove_package() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq qorclient || return 1
  as_root dpkg --purge qorclient || return 1
  local status; status=$(dpkg-query -W -f='${Status}' qorclient 2>/dev/null)
  [ "$status" != "install ok installed" ] && [ ! -e /usr/include/qorclient.h ]
}

tools_help() {
  for tool in qorclient-service qorclient-mainserver qorclient-sigcheck qorclient-debugview; do
    "$1/$tool" --help | head -1 | grep -q "^usage: $tool" || { echo "$tool --help"; return 1; }
  done
}

# --- the build that both installs come from
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQORCLIENT_TESTS=OFF -DQORCLIENT_BENCH=OFF || { failed=1; finish; }
cmake --build "$build" -j "$QORCLIENT_JOBS" || { failed=1; finish; }

# --- cmake --install into a temporary prefix
prefix=$work/prefix
check "cmake --install into $prefix" cmake --install "$build" --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name libqorclient.so -print -quit)")
check "library carries the SONAME libqorclient.so.0" \
  bash -c "objdump -p '$libdir/libqorclient.so' | grep -qE 'SONAME +libqorclient\.so\.0$'"
check "example builds against the installed tree (find_package)" \
  build_consumer examples/consumer "$work/consumer-prefix" "$libdir/cmake/qorclient" "$prefix"
check "example builds against the installed tree (pkg-config) and runs" \
  build_with_pkgconfig examples/consumer "$work/consumer-prefix" "$libdir/pkgconfig"
check "example host runs against the installed stand-ins and tools" \
  run_host "$prefix/bin" "$libdir/qorclient" "$work/consumer-prefix/qorclient-consumer"
check "installed inspector reports the unsigned module as JSON" \
  inspect_module "$prefix/bin" "$libdir/qorclient/ipclogx64.dll"
check "installed tools answer --help" tools_help "$prefix/bin"

# --- the Debian package
rm -f "$build"/qorclient_*.deb
check "cpack -G DEB" bash -c "cd '$build' && cpack -G DEB"
deb=$(ls "$build"/qorclient_*.deb 2>/dev/null | head -1)
check "package declares its run-time libraries" bash -c \
  "dpkg-deb -f '$deb' Depends | tee /dev/stderr | grep -q libzmq5 &&
   dpkg-deb -f '$deb' Depends | grep -q libsodium23 &&
   dpkg-deb -f '$deb' Depends | grep -q libpocofoundation &&
   dpkg-deb -f '$deb' Depends | grep -q libssl3"
installed_here=1
check "apt-get install ./$deb" \
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb"
usr_cmake=$(dpkg -L qorclient 2>/dev/null | grep '/cmake/qorclient$' | head -1)
usr_modules=$(dirname "$(dpkg -L qorclient 2>/dev/null | grep '/ipclogx64\.dll$' | head -1)")
check "example (from the package's docs) builds against /usr (find_package)" \
  build_consumer /usr/share/doc/qorclient/examples/consumer "$work/consumer-usr" "$usr_cmake"
check "example builds against /usr (pkg-config) and runs" \
  build_with_pkgconfig /usr/share/doc/qorclient/examples/consumer "$work/consumer-usr"
check "example host runs against the packaged stand-ins and tools" \
  run_host /usr/bin "$usr_modules" "$work/consumer-usr/qorclient-consumer"
check "packaged inspector reports the unsigned module as JSON" \
  inspect_module /usr/bin "$usr_modules/ipclogx64.dll"
check "packaged tools answer --help" tools_help /usr/bin
check "apt-get remove -y qorclient" remove_package
installed_here=0
finish
