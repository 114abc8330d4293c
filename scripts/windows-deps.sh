#!/usr/bin/env bash
# Builds libzmq and libsodium for Windows from Debian's own source packages.
# Usage: scripts/windows-deps.sh TRIPLET DEPS_DIR
#   TRIPLET   i686-w64-mingw32 or x86_64-w64-mingw32 (the posix thread model)
#   DEPS_DIR  a folder in the build tree, e.g. build/win32-deps
# Leaves static libraries, headers and CMake packages in
# DEPS_DIR/TRIPLET-KEY and points the link DEPS_DIR/TRIPLET at it. KEY is a
# digest of the source packages' checksums, the commands (not the comments)
# of this script and the toolchain files, cppzmq's headers and the
# compiler's identity: a second run with the same inputs finds the
# folder and does nothing (no download, no build).
#
# Debian has no Windows build of either library, but its source packages
# build for mingw-w64 as they are. They come from the archive the machine's
# own apt sources name, through a private list in a temporary folder (the
# system's package lists stay as they are); apt checks the files against the
# signed index, dpkg-source against the .dsc checksums.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TRIPLET DEPS_DIR" >&2; exit 2; }
triplet=$1
root=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QORCLIENT_JOBS:-$(nproc)}
case $triplet in
  i686-w64-mingw32) toolchain=$here/cmake/mingw-i686.cmake ;;
  x86_64-w64-mingw32) toolchain=$here/cmake/mingw-x86_64.cmake ;;
  *) echo "windows-deps: unknown triplet $triplet" >&2; exit 2 ;;
esac
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix
log() { echo "windows-deps[$triplet]: $*" >&2; }

# The sources, once for both word sizes: kept in the build tree, so that a
# warm run needs no network.
sources=$root/sources
fetch_sources() {
  local list; list=$(mktemp -d)
  trap 'rm -rf "$list"' RETURN
  mkdir -p "$list/lists/partial"
  # Every "deb" stanza of the machine's sources, as "deb-src".
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list/src.sources"
  local apt=(apt-get -q -o "Dir::Etc::SourceList=$list/src.sources" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$list/lists" -o APT::Sandbox::User=root)
  "${apt[@]}" update >&2
  mkdir -p "$sources.part"
  (cd "$sources.part" && "${apt[@]}" source --download-only zeromq3 libsodium >&2)
  rm -rf "$sources" && mv "$sources.part" "$sources"
}
if ! ls "$sources"/zeromq3_4.3.4-*.dsc "$sources"/libsodium_1.0.18-*.dsc >/dev/null 2>&1; then
  log "fetching zeromq3 and libsodium sources"
  fetch_sources
fi
zmq_dsc=$(ls "$sources"/zeromq3_4.3.4-*.dsc | tail -1)
sodium_dsc=$(ls "$sources"/libsodium_1.0.18-*.dsc | tail -1)

# The SHA-256 lines of a .dsc: the source package's identity.
dsc_sums() { sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$1"; }
cppzmq_headers=(/usr/include/zmq.hpp /usr/include/zmq_addon.hpp)
key=$({
  dsc_sums "$zmq_dsc"; dsc_sums "$sodium_dsc"
  grep -hv '^[[:space:]]*#' "$0" "$toolchain" "$here/cmake/mingw-common.cmake"
  cat "${cppzmq_headers[@]}"
  command -v "$cc" "$cxx"; "$cxx" --version | head -1; "$cxx" -dumpmachine
} | sha256sum | cut -c1-16)
prefix=$root/$triplet-$key
if [ -f "$prefix/.complete" ]; then
  ln -sfn "$(basename "$prefix")" "$root/$triplet"
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

work=$root/work-$triplet
# Builds for earlier inputs are of no further use.
find "$root" -maxdepth 1 -name "$triplet-*" -exec rm -rf {} +
rm -rf "$work"
mkdir -p "$work"
# dpkg-source refuses a tarball whose size or checksums differ from the .dsc.
unpack() { (cd "$work" && dpkg-source --no-copy -x "$1" "$2" >&2); }
unpack "$zmq_dsc" zeromq
unpack "$sodium_dsc" libsodium
started=$SECONDS

log "libsodium"
(
  cd "$work/libsodium"
  # The release tarball carries no configure; keep its own config.guess/sub.
  DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh >/dev/null 2>&1
  ./configure --host="$triplet" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking CC="$cc" >/dev/null
  make -j "$jobs" >/dev/null
  make install >/dev/null
) || { log "libsodium failed"; exit 1; }

log "libzmq"
# Its own empty pkg-config folder: the Linux libbsd and libsodium must not
# leak into a Windows link. No CURVE (the bus is on loopback and the library
# seals its own records), no tests, tools or documentation.
mkdir -p "$work/no-pkgconfig"
PKG_CONFIG_LIBDIR=$work/no-pkgconfig PKG_CONFIG_PATH= cmake -S "$work/zeromq" -B "$work/zeromq-build" \
  -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DBUILD_SHARED=OFF -DBUILD_STATIC=ON -DBUILD_TESTS=OFF -DZMQ_BUILD_TESTS=OFF \
  -DENABLE_CURVE=OFF -DWITH_LIBSODIUM=OFF -DWITH_LIBBSD=OFF -DWITH_DOCS=OFF \
  -DENABLE_DRAFTS=OFF -DENABLE_PRECOMPILED=OFF -DENABLE_CPACK=OFF \
  -DZMQ_WIN32_WINNT=0x0600 -DZMQ_HAVE_IPC=OFF >/dev/null || { log "libzmq configure failed"; exit 1; }
cmake --build "$work/zeromq-build" -j "$jobs" >/dev/null || { log "libzmq build failed"; exit 1; }
cmake --install "$work/zeromq-build" >/dev/null
install -m 644 "${cppzmq_headers[@]}" "$prefix/include/"

rm -rf "$work"
touch "$prefix/.complete"
ln -sfn "$(basename "$prefix")" "$root/$triplet"
log "built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
