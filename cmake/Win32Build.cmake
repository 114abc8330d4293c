# The Windows build (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake).
#
# libzmq, libsodium and POCO have no Windows build in Debian, so the layers
# that need them are left out: encoding/ and channels/ (libzmq, libsodium),
# host/ (all of those), and trust/ModuleCheck.cpp (POCO's MD5, streams and
# formatting). What is built: the platform's Windows backends (platform/win32/
# with the system-independent files beside the headers), the verifier's
# Windows backend on CryptoAPI and WinVerifyTrust (verifier/win32/, with the
# PE image reader and the trust anchors' loading that are the same
# everywhere), the trust subsystem's inspection and time stamps, the log
# module adapter, the Windows stand-in log module (ipclog.dll, or
# ipclogx64.dll), and the tests of tests/win32/, which run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR).
option(QORCLIENT_WERROR "Treat warnings as errors in the project's own targets" OFF)
set(QORCLIENT_EXPECTED_SIGNER "qorclient demo publisher" CACHE STRING
    "Company name the log module must be signed by (lower case)")

# Every program and library carries its C++ runtime: nothing but the
# system's own DLLs is needed beside it.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")

add_library(qor_flags INTERFACE)
target_compile_options(qor_flags INTERFACE -Wall -Wextra)
# The calls are those of Windows Vista and later (GetModuleHandleExA, the
# mailslot and trust functions); UNICODE stays off: every call names its
# A or W form.
target_compile_definitions(qor_flags INTERFACE _WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
if(QORCLIENT_WERROR)
  target_compile_options(qor_flags INTERFACE -Werror)
endif()

# As cmake/Layers.cmake: a layer's headers are reached through an include
# root that holds its folder alone, and only by linking the layer.
set(QOR_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layer-roots)
function(qor_win32_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "SOURCES;PUBLIC;PRIVATE")
  set(root ${QOR_LAYER_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  list(TRANSFORM L_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${folder}/)
  add_library(qor_${folder} STATIC ${L_SOURCES})
  target_include_directories(qor_${folder} PUBLIC ${root})
  target_link_libraries(qor_${folder} PUBLIC ${L_PUBLIC} PRIVATE qor_flags ${L_PRIVATE})
endfunction()

qor_win32_layer(platform
  SOURCES
    ModuleFile.cpp
    Registry.cpp
    win32/DatagramSocket.cpp
    win32/DebugOutput.cpp
    win32/DynamicLibrary.cpp
    win32/FileAttributes.cpp
    win32/LocalTime.cpp
    win32/Mailslot.cpp
    win32/ModuleFile.cpp
    win32/ProcessInfo.cpp
    win32/Registry.cpp
    win32/StreamLine.cpp
    win32/TextConvert.cpp
  PUBLIC advapi32 shlwapi)

qor_win32_layer(verifier
  SOURCES
    PeImage.cpp
    SystemStores.cpp
    TrustAnchors.cpp
    TstInfoTime.cpp
    win32/Asn1Time.cpp
    win32/CertStore.cpp
    win32/Certificate.cpp
    win32/Pkcs7Message.cpp
    win32/SignerInfo.cpp
    win32/SystemStores.cpp
    win32/TrustProvider.cpp
  PUBLIC qor_platform
  PRIVATE crypt32 wintrust)

# ModuleCheck.cpp needs POCO: see above.
qor_win32_layer(trust
  SOURCES
    CGetProcSignInfo.cpp
    TimeStamp.cpp
  PUBLIC qor_verifier qor_platform)

qor_win32_layer(logmodule
  SOURCES IpcLogAdapter.cpp
  PUBLIC qor_platform
  PRIVATE qor_trust)
set_source_files_properties(${PROJECT_SOURCE_DIR}/logmodule/IpcLogAdapter.cpp PROPERTIES
  COMPILE_DEFINITIONS QORCLIENT_EXPECTED_SIGNER="${QORCLIENT_EXPECTED_SIGNER}")

add_subdirectory(standins/logmodule/win32)

option(QORCLIENT_TESTS "Build the tests" ON)
if(QORCLIENT_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
