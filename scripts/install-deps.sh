#!/usr/bin/env bash
# Installs what building and testing qorclient needs on Debian 12, only where
# it is missing. Runs as root, or through sudo.
#   scripts/install-deps.sh          everything the test stages need
#   scripts/install-deps.sh --demo   only what the demo needs (scripts/demo.sh):
#                                    the library, the stand-ins and the demo
#                                    host, 64-bit, no test tools
set -euo pipefail
mode=all
case "${1:-}" in
  --demo) mode=demo ;;
  "") ;;
  *) echo "usage: install-deps.sh [--demo]" >&2; exit 2 ;;
esac

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          libzmq3-dev cppzmq-dev libsodium-dev libssl-dev openssl
          libgtest-dev libgmock-dev libbenchmark-dev osslsigncode python3 valgrind binutils
          lintian man-db groff-base systemd)
# The 32-bit build (cmake/i386-toolchain.cmake): g++ -m32 with Debian's i386
# multiarch libraries.
packages+=(g++-multilib file libzmq3-dev:i386 cppzmq-dev:i386 libsodium-dev:i386
           libssl-dev:i386 libgtest-dev:i386 libgmock-dev:i386
           libbenchmark-dev:i386)
# The Windows build (cmake/mingw-i686.cmake) and its tests under Wine: the
# mingw-w64 cross compilers with the Windows headers and import libraries,
# Wine for 64-bit and 32-bit programs (a 32-bit one then runs under WOW64, as
# on 64-bit Windows), and googletest's sources to build the tests with.
packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 googletest)
# libsodium's and libzmq's Windows builds from Debian's source packages
# (scripts/windows-deps.sh): dpkg-source unpacks them, libsodium's release
# tarball needs its configure made; the stage lists the zips it makes.
packages+=(dpkg-dev autoconf automake libtool unzip)

# The package stage saves qorclient packages it finds installed, to put them
# back afterwards.
packages+=(dpkg-repack)

# What only the tests, the 32-bit and the Windows builds use; the demo
# installs the rest of the list.
test_only='^(clang|libclang-rt-14-dev|libgtest-dev|libgmock-dev|libbenchmark-dev|osslsigncode|valgrind|lintian|man-db|groff-base|systemd|dpkg-repack|g\+\+-multilib|file|g\+\+-mingw-w64-.*|wine|wine64|googletest|.*:i386)$'
if [ "$mode" = demo ]; then
  demo=()
  for p in "${packages[@]}"; do [[ "$p" =~ $test_only ]] || demo+=("$p"); done
  packages=("${demo[@]}")
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Before the package lists are read: the i386 packages need the architecture.
if [ "$mode" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi

# The tests' time-stamped fixtures need osslsigncode 2.6 or later (its built-in
# time-stamp authority); Debian 12 carries it in its backports suite.
[ "$mode" = all ] || exit 0
version=$(osslsigncode --version 2>/dev/null | head -1 | awk '{print $2}')
if ! printf '2.6\n%s\n' "${version:-0}" | sort -V -C; then
  sources=/etc/apt/sources.list.d/debian.sources
  uri=$(awk '/^URIs:/ {print $2; exit}' "$sources" 2>/dev/null || true)
  if [ -n "$uri" ]; then
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" | as_root tee /etc/apt/sources.list.d/qorclient-backports.sources >/dev/null
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq -t bookworm-backports osslsigncode
  fi
fi
