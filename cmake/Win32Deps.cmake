# What the Windows build links against, under the names the layers link on
# every system: libzmq (static, with cppzmq's header) and libsodium (static).
#
# QORCLIENT_WIN32_DEPS names the folder scripts/windows-deps.sh made from
# Debian's source packages (the cross build here, cmake/mingw-*.cmake).
# Left empty, the toolchain's own packages are found instead (MSYS2's
# mingw-w64 packages, or vcpkg's mingw triplets: docs/windows.md).
set(QORCLIENT_WIN32_DEPS "" CACHE PATH
    "Where scripts/windows-deps.sh put libzmq and libsodium for this triplet")
if(QORCLIENT_WIN32_DEPS)
  if(NOT EXISTS ${QORCLIENT_WIN32_DEPS}/include/zmq.h OR
     NOT EXISTS ${QORCLIENT_WIN32_DEPS}/include/sodium.h)
    message(FATAL_ERROR "QORCLIENT_WIN32_DEPS must name the output of scripts/windows-deps.sh")
  endif()
  find_package(ZeroMQ CONFIG REQUIRED PATHS ${QORCLIENT_WIN32_DEPS}/CMake NO_DEFAULT_PATH
               NO_CMAKE_FIND_ROOT_PATH)
  set(sodium_library ${QORCLIENT_WIN32_DEPS}/lib/libsodium.a)
  set(sodium_include ${QORCLIENT_WIN32_DEPS}/include)
else()
  find_package(ZeroMQ CONFIG REQUIRED)
  find_library(sodium_library NAMES libsodium.a sodium libsodium REQUIRED)
  find_path(sodium_include sodium.h REQUIRED)
endif()

# The static libzmq target carries ZMQ_STATIC and the socket libraries it
# needs; cppzmq is a header beside zmq.h.
if(NOT TARGET libzmq-static)
  message(FATAL_ERROR "a static libzmq is needed (the DLL links it in: docs/windows.md)")
endif()
add_library(cppzmq INTERFACE)
target_link_libraries(cppzmq INTERFACE libzmq-static)
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${sodium_library}
  INTERFACE_INCLUDE_DIRECTORIES ${sodium_include}
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
find_package(Threads REQUIRED)

# Every program and library carries its C++ runtime and winpthreads: nothing
# but the system's own DLLs is needed beside it.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
