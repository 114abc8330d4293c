#!/usr/bin/env bash
# Installs qorclient with `cmake --install` into a temporary prefix and builds
# the example host (examples/consumer) against it, by CMake and by pkg-config;
# makes the Debian packages with CPack (libqorclient0, libqorclient-dev,
# qorclient-tools, qorclient-standin-module for amd64; libqorclient0,
# libqorclient-dev and qorclient-standin-module for i386 from a 32-bit build),
# checks them with lintian, installs them with apt, builds the examples that
# libqorclient-dev carries against /usr (the C one also 32-bit, with
# `gcc -m32` and the i386 pkg-config file), checks that every link in the
# installed docs resolves, verifies the installed systemd units and manual
# pages, and removes the packages again. Each build's host runs against the
# installed stand-ins and tools. Runs as root (or with sudo) for the apt steps.
#
# qorclient packages that were installed before the stage are left as they
# were found: they are saved with dpkg-repack before the stage installs its
# own, and installed again from the saved copies afterwards. Two runs of the
# stage on one machine take turns for the apt steps (a lock).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
build=build/package
build32=build/package-i386
work=$(mktemp -d /tmp/qorclient-package-XXXXXX)
passed=0
failed=0
installed_here=0
saved_here=0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ "$installed_here" -eq 1 ] && remove_package >/dev/null 2>&1
  [ "$saved_here" -eq 1 ] && restore_found >/dev/null 2>&1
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
  cp "$modules/ipclogx64.dll" "$(dirname "$host")/" || return 1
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
  local stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
  wait_for "$root/mainserver.log" '^qorclient-mainserver: listening' || return 1
  wait_for "$root/service.log" '^qorclient-service: ready' || return 1
  wait_for "$root/debugview.log" '^qorclient-debugview: listening' || return 1

  "$host" consumer-host 2.0 || return 1
  wait_for "$root/service.log" "${stamp}register: id=\"consumer-host\" version=\"2.0\" .*verdict=accept" \
    || return 1
  wait_for "$root/service.log" "${stamp}data: port=.* kind=4 " || return 1
  wait_for "$root/service.log" "${stamp}policystate: port=.* kind=3 " || return 1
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
assert report["reasons"] == ["the file is not a module (no PE image)"], report
assert report["reason"]["id"] == "not-a-module", report
assert report["signatures"] == [], report
assert len(report["md5"]) == 32, report' "$json"
}

PACKAGES=(libqorclient0:amd64 libqorclient-dev:amd64 qorclient-tools:amd64 qorclient-standin-module:amd64)
PACKAGES_I386=(libqorclient0:i386 libqorclient-dev:i386 qorclient-standin-module:i386)

# What of ours (any version, any architecture) was installed before: saved
# with dpkg-repack so that it can be put back as it was.
# found_installed [STATES]: "NAME:ARCH=VERSION" of each of our packages whose
# dpkg state (the second letter of db:Status-Abbrev) is one of STATES
# (default i: installed; c is "config-files").
found_installed() {
  dpkg-query -W -f='${Package}:${Architecture}=${Version} ${db:Status-Abbrev}\n' \
    'libqorclient*' 'qorclient-*' 2>/dev/null | awk -v states="${1:-i}" \
    '{ if (index(states, substr($2, 2, 1)) > 0) print $1 }'
}

save_found() {
  mkdir -p "$work/found"
  local entry
  for entry in $FOUND; do
    (cd "$work/found" && as_root dpkg-repack "${entry%%=*}") || return 1
  done
  ls "$work/found"
}

# Installs the saved packages again and checks that each is back at its
# version.
restore_found() {
  [ -n "$FOUND" ] || return 0
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --allow-downgrades "$work"/found/*.deb || return 1
  local entry now
  for entry in $FOUND; do
    now=$(dpkg-query -W -f='${Package}:${Architecture}=${Version}' "${entry%%=*}" 2>/dev/null)
    [ "$now" = "$entry" ] || { echo "${entry%%=*}: found $entry, now ${now:-absent}"; return 1; }
  done
  saved_here=0
}

# The packages found installed make way for the stage's own (an install of
# the same version would otherwise keep theirs).
remove_found() {
  [ -n "$FOUND" ] || return 0
  local names=() entry
  for entry in $FOUND; do names+=("${entry%%=*}"); done
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq \
    "${names[@]}"
}

# The library's ldconfig script keeps it listed as "config-files" after the
# removal; the purge clears that too.
remove_package() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq \
    "${PACKAGES[@]}" "${PACKAGES_I386[@]}" || return 1
  # Purged (their ldconfig trigger's "config-files" state forgotten) only
  # where nothing of ours was there before.
  local purge=() q
  for q in "${PACKAGES[@]}" "${PACKAGES_I386[@]}"; do
    grep -q "^${q%%:*}:${q##*:}=" <<<"$FOUND_ANY" || purge+=("$q")
  done
  [ ${#purge[@]} -eq 0 ] || as_root dpkg --purge "${purge[@]}" || return 1
  local p status
  for p in "${PACKAGES[@]}" "${PACKAGES_I386[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)
    [ "$status" != "install ok installed" ] || { echo "$p still installed"; return 1; }
  done
  [ ! -e /usr/include/qorclient.h ]
}

TOOLS=(qorclient-service qorclient-mainserver qorclient-sigcheck qorclient-debugview qorclient-doctor)

# Every tool answers --help with its usage and --version with its name and
# the project's version.
tools_help() {
  local tool version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  for tool in "${TOOLS[@]}"; do
    "$1/$tool" --help | head -1 | grep -q "^usage: $tool" || { echo "$tool --help"; return 1; }
    [ "$("$1/$tool" --version)" = "$tool $version" ] || { echo "$tool --version"; return 1; }
  done
}

# cpack_clean DIR ARGS...: cpack in DIR, refusing any CPack warning.
cpack_clean() {
  local dir=$1; shift
  local log; log=$(cd "$dir" && cpack -G DEB "$@" 2>&1); local rc=$?
  echo "$log"
  [ "$rc" -eq 0 ] && ! grep -qiE 'warning|error' <<<"$log"
}

# word_size DEB FILE BITS: FILE inside the package is an ELF object of BITS bits.
word_size() {
  local out; out=$(mktemp -d "$work/deb-XXXXXX")
  dpkg-deb -x "$1" "$out" || return 1
  local found; found=$(find "$out" -path "*$2" -type f -print -quit)
  [ -n "$found" ] || { echo "no $2 in $1"; return 1; }
  file -L "$found" | tee /dev/stderr | grep -q "ELF $3-bit"
}

# No lintian error; the warnings are shown.
lintian_clean() {
  lintian --fail-on error "$@" 2>&1 \
    | grep -v '^running with root privileges' | tee "$work/lintian.txt"
  return "${PIPESTATUS[0]}"
}

# The installed units pass systemd-analyze (their ExecStart and their manual
# pages exist now); the installed manual pages render.
installed_units() {
  local output
  output=$(systemd-analyze verify /usr/lib/systemd/system/qorclient-service.service \
                                  /usr/lib/systemd/system/qorclient-mainserver.service 2>&1) || return 1
  echo "$output"
  [ -z "$output" ]
}

installed_man_pages() {
  local page
  for page in "${TOOLS[@]}" qorclient-files.5; do
    MANWIDTH=80 man "${page%.5}" 2>&1 | head -3 | grep -q NAME || { echo "man $page"; return 1; }
  done
}

# multi_arch_same DEB...: each carries "Multi-Arch: same".
multi_arch_same() {
  local deb
  for deb in "$@"; do
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || { echo "$deb: not Multi-Arch: same"; return 1; }
  done
}

# same_shared_files DEB DEB: files outside the multiarch folders are the same
# bytes in both (dpkg refuses a Multi-Arch: same pair that differs there).
same_shared_files() {
  local a b; a=$(mktemp -d "$work/deb-XXXXXX"); b=$(mktemp -d "$work/deb-XXXXXX")
  dpkg-deb -x "$1" "$a" && dpkg-deb -x "$2" "$b" || return 1
  diff -r -x '*-linux-gnu' "$a" "$b"
}

symbols_file() {
  local out; out=$(mktemp -d "$work/deb-XXXXXX")
  dpkg-deb -e "$1" "$out" || return 1
  cat "$out/symbols"
  local name
  for name in Register SubPolicy SendData SendDataW SendPolicyState Term; do
    grep -qE "^ $name@Base " "$out/symbols" || { echo "no $name"; return 1; }
  done
  [ "$(grep -c '@Base' "$out/symbols")" -eq 6 ]
}

# lintian's info tags too: none of these may remain.
lintian_tags_gone() {
  lintian --display-info "${debs[@]}" "${debs32[@]}" 2>&1 | grep -v '^running with root' \
    | tee "$work/lintian-info.txt"
  ! grep -E 'hardening-|no-symbols-control-file|no-upstream-changelog' "$work/lintian-info.txt"
}

# With the packages installed, pkg-config prints nothing for /usr/include and
# the multiarch folder (system folders), and the file names /usr itself.
usr_pc_paths() {
  local pc=/usr/lib/x86_64-linux-gnu/pkgconfig/qorclient.pc
  cat "$pc"
  grep -qx 'prefix=/usr' "$pc" || return 1
  ! grep -q pcfiledir "$pc" || return 1
  # pkg-config ends its output with a blank.
  [ -z "$(pkg-config --cflags qorclient | xargs)" ] || return 1
  [ "$(pkg-config --libs qorclient | xargs)" = "-lqorclient" ]
}

# c_host32 SOURCE OUT: the C example built 32-bit as the host developers'
# guide says, and run against the packaged service with the i386 module.
c_host32() {
  local source=$1 out=$2
  mkdir -p "$out"
  local flags
  flags=$(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs qorclient) \
    || return 1
  echo "gcc -m32 -std=c11 -Wall -Wextra -pedantic $source/main.c -o $out/qorclient-c-host $flags -pthread"
  # shellcheck disable=SC2086
  gcc -m32 -std=c11 -Wall -Wextra -pedantic -Werror "$source/main.c" -o "$out/qorclient-c-host" \
    $flags -pthread || return 1
  file "$out/qorclient-c-host" | grep -q 'ELF 32-bit' || return 1
  cp /usr/lib/i386-linux-gnu/qorclient/ipclog.dll "$out/" || return 1
  local root; root=$(mktemp -d "$work/root-XXXXXX")
  make_root "$root"
  printf '@topic=c-host\nid=17\nversion=3\ncontent=from the service\nend\n' > "$root/policies.txt"
  QORCLIENT_SYSTEM_ROOT=$root /usr/bin/qorclient-service --accept c-host \
    --policies "$root/policies.txt" >"$root/service.log" 2>&1 </dev/null &
  local service=$!
  wait_for "$root/service.log" '^qorclient-service: ready' || { kill "$service"; return 1; }
  QORCLIENT_SYSTEM_ROOT=$root "$out/qorclient-c-host" c-host 2.5; local rc=$?
  stop "$service" || rc=1
  [ "$rc" -eq 0 ] || { cat "$root/service.log"; return 1; }
}

# build_c_host32_cmake SOURCE OUT: the same example by CMake with the 32-bit
# toolchain file; find_package must take the i386 package.
build_c_host32_cmake() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-toolchain.cmake" || return 1
  cmake --build "$2" || return 1
  local found; found=$(sed -n 's/^qorclient_DIR:PATH=//p' "$2/CMakeCache.txt")
  echo "qorclient_DIR=$found"
  [ "$found" = /usr/lib/i386-linux-gnu/cmake/qorclient ] &&
    file "$2/qorclient-c-host" | grep -q 'ELF 32-bit'
}

# packaged_examples DIR: the example hive gives the service its ports, the
# example policies file reads, and the environment file sets only what the
# units read.
packaged_examples() {
  local dir=$1 root; root=$(mktemp -d "$work/root-XXXXXX")
  make_root "$root"
  local hive=$root/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg
  # The example's ports would collide with a running deployment: the same
  # file with this run's free ports put in.
  local ports; read -r -a ports <<<"$(sed -n 's/^"\(Register\|Policy\|PolicyState\|Data\)"="\([0-9]*\)"$/\2/p' "$hive" | tr '\n' ' ')"
  sed -e "s/\"46000\"/\"${ports[0]}\"/" -e "s/\"46025\"/\"${ports[1]}\"/" \
      -e "s/\"46050\"/\"${ports[2]}\"/" -e "s/\"46075\"/\"${ports[3]}\"/" "$dir/HKEY_LOCAL_MACHINE.reg" > "$hive"
  grep -q "\"Register\"=\"${ports[0]}\"" "$hive" || { echo "example hive has no Register 46000"; return 1; }
  QORCLIENT_SYSTEM_ROOT=$root /usr/bin/qorclient-service --accept example-host \
    --policies "$dir/policies.txt" >"$root/service.log" 2>&1 </dev/null &
  local service=$!
  wait_for "$root/service.log" "^qorclient-service: ready register=${ports[0]} policy=${ports[1]} " \
    || { kill "$service"; return 1; }
  stop "$service" || return 1
  local names
  names=$(env -i bash -c "set -a; . '$dir/default-qorclient'; env" | cut -d= -f1 | grep '^QORCLIENT_' | sort | tr '\n' ' ')
  echo "environment file sets: $names"
  [ "$names" = "QORCLIENT_MAINSERVER_OPTIONS QORCLIENT_SERVICE_OPTIONS QORCLIENT_SYSTEM_ROOT " ] &&
    grep -qx 'net.ipv4.ip_local_reserved_ports = 46000,46025,46050,46075' "$dir/sysctl-qorclient.conf"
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
check "installed tools answer --help and --version" tools_help "$prefix/bin"

# --- the Debian packages
rm -f "$build"/*.deb
check "cpack -G DEB, without a CPack warning" cpack_clean "$build"
debs=("$build"/libqorclient0_*_amd64.deb "$build"/libqorclient-dev_*_amd64.deb
      "$build"/qorclient-tools_*_amd64.deb "$build"/qorclient-standin-module_*_amd64.deb)
check "four amd64 packages" ls "${debs[@]}"
check "library package declares its run-time libraries" bash -c \
  "dpkg-deb -f '${debs[0]}' Depends | tee /dev/stderr | grep -q libzmq5 &&
   dpkg-deb -f '${debs[0]}' Depends | grep -q libsodium23 &&
   dpkg-deb -f '${debs[0]}' Depends | grep -q libssl3 &&
   ! dpkg-deb -f '${debs[0]}' Depends | grep -q libpoco"
check "amd64 stand-in module is 64-bit" word_size "${debs[3]}" /ipclogx64.dll 64

# --- the i386 library, development files and stand-in module, from a 32-bit build
cmake -S . -B "$build32" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i386-toolchain.cmake \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQORCLIENT_TESTS=OFF \
      -DQORCLIENT_BENCH=OFF >/dev/null || { failed=$((failed + 1)); finish; }
check "32-bit build of the library and the stand-in module" \
  cmake --build "$build32" -j "$QORCLIENT_JOBS" --target qorclient ipclog qorclient-changelog
rm -f "$build32"/*.deb
check "cpack -G DEB (i386: library, development files, stand-in module), without a CPack warning" \
  cpack_clean "$build32" -D 'CPACK_COMPONENTS_ALL=lib;dev;module'
debs32=("$build32"/libqorclient0_*_i386.deb "$build32"/qorclient-standin-module_*_i386.deb
        "$build32"/libqorclient-dev_*_i386.deb)
check "i386 library is 32-bit" word_size "${debs32[0]}" /libqorclient.so.0.1.0 32
check "i386 stand-in module is 32-bit" word_size "${debs32[1]}" /ipclog.dll 32
check "library and development packages are Multi-Arch: same" multi_arch_same \
  "${debs[0]}" "${debs[1]}" "${debs[3]}" "${debs32[@]}"
check "the two development packages share their common files byte for byte" \
  same_shared_files "${debs[1]}" "${debs32[2]}"
check "library package carries the symbols file of the six exports" symbols_file "${debs[0]}"
check "lintian: no errors" lintian_clean "${debs[@]}" "${debs32[@]}"
sort -u "$work/lintian.txt" | sed 's/^/    lintian: /'
check "lintian: no hardening, symbols or upstream changelog tag" lintian_tags_gone
grep -E '^[IP]: ' "$work/lintian-info.txt" | sort -u | sed 's/^/    lintian: /'

# --- installed with apt, beside whatever the machine had (left as found)
exec 9>/run/lock/qorclient-package-stage.lock
flock 9
FOUND=$(found_installed i)
FOUND_ANY=$(found_installed ic)
if [ -n "$FOUND" ]; then
  echo "qorclient packages installed before the stage (put back afterwards):" $FOUND
  saved_here=1
  check "dpkg-repack the qorclient packages found installed" save_found
  check "remove them for the stage's own" remove_found
fi
installed_here=1
check "apt-get install the amd64 and i386 packages" \
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    "$(realpath "${debs[0]}")" "$(realpath "${debs[1]}")" "$(realpath "${debs[2]}")" \
    "$(realpath "${debs[3]}")" "$(realpath "${debs32[0]}")" "$(realpath "${debs32[1]}")" \
    "$(realpath "${debs32[2]}")"
usr_cmake=$(dpkg -L libqorclient-dev:amd64 2>/dev/null | grep '/cmake/qorclient$' | head -1)
usr_modules=$(dirname "$(dpkg -L qorclient-standin-module:amd64 2>/dev/null | grep '/ipclogx64\.dll$' | head -1)")
usr_example=/usr/share/doc/libqorclient-dev/examples/consumer
check "example (from libqorclient-dev's docs) builds against /usr (find_package)" \
  build_consumer "$usr_example" "$work/consumer-usr" "$usr_cmake"
check "example builds against /usr (pkg-config) and runs" \
  build_with_pkgconfig "$usr_example" "$work/consumer-usr"
check "qorclient.pc under /usr names /usr's folders (none printed: system folders)" usr_pc_paths
check "example host runs against the packaged stand-ins and tools" \
  run_host /usr/bin "$usr_modules" "$work/consumer-usr/qorclient-consumer"
check "32-bit C example: gcc -m32 with the i386 qorclient.pc, run against the packaged service" \
  c_host32 /usr/share/doc/libqorclient-dev/examples/c-host "$work/c-host32"
check "32-bit C example: find_package finds the i386 CMake package" \
  build_c_host32_cmake /usr/share/doc/libqorclient-dev/examples/c-host "$work/c-host32-cmake"
check "every link in the installed docs resolves" \
  bash tests/docs/check-links.sh /usr/share/doc/libqorclient-dev /usr/share/doc/qorclient-tools
check "packaged example hive, policies and environment file start the service" \
  packaged_examples /usr/share/doc/qorclient-tools/examples
check "packaged inspector reports the unsigned module as JSON" \
  inspect_module /usr/bin "$usr_modules/ipclogx64.dll"
check "packaged tools answer --help and --version" tools_help /usr/bin
check "installed systemd units pass systemd-analyze verify" installed_units
check "installed manual pages render" installed_man_pages
check "apt-get remove the packages" remove_package
installed_here=0
if [ "$saved_here" -eq 1 ]; then
  check "the packages found installed are back at their versions" restore_found
fi
flock -u 9
finish
