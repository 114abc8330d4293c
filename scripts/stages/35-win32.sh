#!/usr/bin/env bash
# The Windows build (the win32-i686 preset: mingw-w64, 32-bit, the design's
# word size) and its tests under Wine, in a fresh Wine prefix of its own with
# no display: the registry, the mailslot, the debugger output, the module
# variant under WOW64, the stand-in log module called with the callee-cleans
# convention, and both verifier backends side by side over every signed
# fixture (the OpenSSL one from a native build of the record printer). Then
# the same for 64-bit Windows (the win32-x86_64 preset).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/common.bash
started=$SECONDS
build=build/win32-i686
native=build/win32-native
fail() { echo "win32: $*" >&2; record_result 0 1; exit 1; }

# check_library DLL OBJDUMP: qorclient.dll exports exactly the six functions,
# ordinal base 1, ordinals 1-6 in the names' alphabetical order, and imports
# nothing but system DLLs and the C runtime (libzmq, libsodium and the C++
# runtime are linked in).
# check_package BUILD FLAVOUR MODULE: the zip of CPack holds the DLL, the
# import library, the module-definition file, the header, the stand-in
# module and the demo host.
check_package() {
  local build=$1 flavour=$2 module=$3 zip listing
  (cd "$build" && cpack -G ZIP >/dev/null) || fail "cpack in $build"
  zip=$(ls "$build"/qorclient-*-"$flavour".zip) || fail "no $flavour zip"
  listing=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort | tr '\n' ' ')
  for file in bin/qorclient.dll lib/qorclient.lib lib/qorclient.def include/qorclient.h \
              "bin/$module" bin/qorclient-demo-host.exe; do
    [[ " $listing" == *" $file "* ]] || fail "$zip lacks $file (holds: $listing)"
  done
  echo "win32: $(basename "$zip"): $listing"
}

check_library() {
  local dll=$1 objdump=$2 facts exports imports
  [ -f "$dll" ] || fail "$dll was not built"
  facts=$("$objdump" -p "$dll")
  grep -Eq '^Ordinal Base[[:space:]]+1$' <<<"$facts" || fail "$dll: ordinal base is not 1"
  grep -Eq '^[[:space:]]*Export Address Table[[:space:]]+0+6$' <<<"$facts" ||
    fail "$dll: not exactly six entries in its export address table"
  # "[n] name": n is the ordinal less the base.
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$facts" |
    awk '/^[[:space:]]*\[ *[0-9]+\]/ {gsub(/[][]/, " "); print $1 + 1 ":" $2}' | tr '\n' ' ')
  [ "$exports" = "1:Register 2:SendData 3:SendDataW 4:SendPolicyState 5:SubPolicy 6:Term " ] ||
    fail "$dll exports (ordinal:name): $exports"
  imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$facts" | sort | tr '\n' ' ')
  for import in $imports; do
    case $import in
      kernel32.dll | advapi32.dll | crypt32.dll | wintrust.dll | shlwapi.dll | ws2_32.dll | \
      iphlpapi.dll | msvcrt.dll) ;;
      *) fail "$dll imports $import (only system DLLs and the C runtime may be)" ;;
    esac
  done
  echo "win32: $(basename "$dll"): exports $exports; imports $imports"
}

# The OpenSSL side of the comparison and the stand-in service of the
# end-to-end run: two programs of a native build.
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORCLIENT_WERROR=ON \
  -DQORCLIENT_BENCH=OFF >/dev/null || fail "native configure"
cmake --build "$native" -j "$QORCLIENT_JOBS" --target qor_signature_records qorclient-service ||
  fail "native build"
native_options=(-DQORCLIENT_NATIVE_SIGNATURE_RECORDS="$PWD/$native/bin/qor_signature_records"
                -DQORCLIENT_NATIVE_SERVICE="$PWD/$native/bin/qorclient-service"
                -DQORCLIENT_SIGNED_FIXTURES="$PWD/$native/fixtures")

# libzmq and libsodium for Windows, from Debian's source packages: built once,
# then found in build/win32-deps (keyed by sources, flags and compiler).
deps32=$(bash scripts/windows-deps.sh i686-w64-mingw32 build/win32-deps) || fail "i686 dependencies"
deps64=$(bash scripts/windows-deps.sh x86_64-w64-mingw32 build/win32-deps) || fail "x86_64 dependencies"
echo "win32: dependencies ready after $((SECONDS - started)) s"

cmake --preset win32-i686 -DQORCLIENT_WIN32_DEPS="$deps32" "${native_options[@]}" \
  || fail "configure"
cmake --build "$build" -j "$QORCLIENT_JOBS" || fail "build"
echo "win32: built in $((SECONDS - started)) s"

# What was built is 32-bit Windows code, and the stand-in module a DLL that
# exports its eight entry points by their plain names.
for program in "$build"/bin/*.exe; do
  file "$program"
  file "$program" | grep -q "PE32 executable (console) Intel 80386" || fail "$program is not PE32 x86"
done
file "$build/bin/ipclog.dll"
file "$build/bin/ipclog.dll" | grep -q "PE32 executable (DLL).*Intel 80386" || fail "ipclog.dll is no PE32 DLL"
file "$build/bin/qorclient.dll" | grep -q "PE32 executable (DLL).*Intel 80386" || fail "qorclient.dll is no PE32 DLL"
exports=$(i686-w64-mingw32-objdump -p "$build/bin/ipclog.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
expected="ipcdata_close ipcdata_start ipcdata_write ipclog_close ipclog_set_dbg_view ipclog_start ipclog_start_defualt ipclog_write "
[ "$exports" = "$expected" ] || fail "ipclog.dll exports: $exports"

check_library "$build/bin/qorclient.dll" i686-w64-mingw32-objdump
check_package "$build" win32 ipclog.dll

# A fresh prefix, no display, no add-on installers; China Standard Time (UTC+8
# all year) so that every local-time conversion shows.
prefix=$(mktemp -d)
cleanup() { WINEPREFIX=$prefix/wine wineserver -k 2>/dev/null; rm -rf "$prefix"; }
trap cleanup EXIT
export WINEPREFIX=$prefix/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=Asia/Shanghai
unset DISPLAY WAYLAND_DISPLAY
wineboot -i >/dev/null 2>&1 || fail "wineboot"
# One server for every test program (each would otherwise start its own).
wineserver -p
echo "win32: Wine prefix ready after $((SECONDS - started)) s"

# run_win32_tests BUILD BITS: the end-to-end run first, then the rest, one
# at a time (the debugger buffer and the mailslot names are per session);
# the channel key the end-to-end run left in the registry must have outlived
# the unit tests.
run_win32_tests() {
  local build=$1 bits=$2 rc=0 view
  run_ctest "$build" -j 1 -R '^win32_e2e$' || rc=1
  run_ctest "$build" -j 1 -E '^win32_e2e$' || rc=1
  for view in 32 64; do
    if wine reg query 'HKLM\SOFTWARE\qorclient\IpcChannelInfo' /v Register "/reg:$view" 2>/dev/null |
        grep -q REG_SZ; then
      record_result 1 0
    else
      echo "win32: the unit tests of the $bits-bit build removed the channel key ($view-bit view)" >&2
      record_result 0 1
      rc=1
    fi
  done
  return $rc
}
run_win32_tests "$build" 32
status=$?

# The 64-bit variant: the same tests, where the module is ipclogx64.dll.
build64=build/win32-x86_64
if cmake --preset win32-x86_64 -DQORCLIENT_WIN32_DEPS="$deps64" "${native_options[@]}" >/dev/null &&
   cmake --build "$build64" -j "$QORCLIENT_JOBS"; then
  file "$build64/bin/ipclogx64.dll"
  file "$build64/bin/ipclogx64.dll" | grep -q "PE32+ executable (DLL).*x86-64" || status=1
  file "$build64/bin/qorclient.dll" | grep -q "PE32+ executable (DLL).*x86-64" || status=1
  check_library "$build64/bin/qorclient.dll" x86_64-w64-mingw32-objdump
  check_package "$build64" win64 ipclogx64.dll
  run_win32_tests "$build64" 64 || status=1
else
  record_result 0 1
  status=1
fi
echo "win32: stage took $((SECONDS - started)) s"
exit $status
