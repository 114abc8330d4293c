# What the build on Linux links against: Debian's packages of the
# dependencies, and the checking builds' options.
option(QORCLIENT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QORCLIENT_TSAN "Build with ThreadSanitizer (not together with QORCLIENT_SANITIZE)" OFF)
option(QORCLIENT_BENCH "Build the benchmarks" ON)
option(QORCLIENT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

find_package(PkgConfig REQUIRED)
find_package(cppzmq REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
