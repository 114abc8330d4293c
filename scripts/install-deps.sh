#!/usr/bin/env bash
# Installs what building and testing qorclient needs on Debian 12, only where
# it is missing. Runs as root, or through sudo.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          libzmq3-dev cppzmq-dev libsodium-dev libpoco-dev libssl-dev openssl
          libgtest-dev libgmock-dev libbenchmark-dev osslsigncode python3 valgrind binutils
          lintian man-db groff-base systemd)
# The 32-bit build (cmake/i386-toolchain.cmake): g++ -m32 with Debian's i386
# multiarch libraries. libpoco-dev cannot be installed for both architectures
# (its MariaDB dependency is not multiarch), so the i386 build takes POCO
# Foundation's i386 library and the shared headers of the 64-bit libpoco-dev.
packages+=(g++-multilib file libzmq3-dev:i386 cppzmq-dev:i386 libsodium-dev:i386
           libpocofoundation80:i386 libssl-dev:i386 libgtest-dev:i386 libgmock-dev:i386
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

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Before the package lists are read: the i386 packages need the architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
