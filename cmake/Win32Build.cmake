# The Windows build (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake).
#
# libzmq and libsodium come from Debian's source packages, built for Windows
# by scripts/windows-deps.sh; QORCLIENT_WIN32_DEPS names the folder it made.
# What is built: every layer with its Windows backends (platform/win32/,
# verifier/win32/), qorclient.dll with its import library, the Windows
# stand-in log module (ipclog.dll, or ipclogx64.dll), and the tests of
# tests/win32/, which run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
option(QORCLIENT_WERROR "Treat warnings as errors in the project's own targets" OFF)
set(QORCLIENT_EXPECTED_SIGNER "qorclient demo publisher" CACHE STRING
    "Company name the log module must be signed by (lower case)")

# Every program and library carries its C++ runtime: nothing but the
# system's own DLLs is needed beside it.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")

set(QORCLIENT_WIN32_DEPS "" CACHE PATH
    "Where scripts/windows-deps.sh put libzmq and libsodium for this triplet")
if(NOT EXISTS ${QORCLIENT_WIN32_DEPS}/include/zmq.h OR NOT EXISTS ${QORCLIENT_WIN32_DEPS}/include/sodium.h)
  message(FATAL_ERROR "QORCLIENT_WIN32_DEPS must name the output of scripts/windows-deps.sh")
endif()
# Static libzmq: its package's libzmq-static target (ZMQ_STATIC, the socket
# libraries it needs). cppzmq is the header beside it.
find_package(ZeroMQ CONFIG REQUIRED PATHS ${QORCLIENT_WIN32_DEPS}/CMake NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
add_library(cppzmq INTERFACE)
target_link_libraries(cppzmq INTERFACE libzmq-static)
# Static libsodium, as the rest of the tree names it.
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${QORCLIENT_WIN32_DEPS}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${QORCLIENT_WIN32_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
find_package(Threads REQUIRED)

add_library(qor_flags INTERFACE)
target_compile_options(qor_flags INTERFACE -Wall -Wextra)
# The calls are those of Windows Vista and later (GetModuleHandleExA, the
# mailslot and trust functions); UNICODE stays off: every call names its
# A or W form.
target_compile_definitions(qor_flags INTERFACE _WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
if(QORCLIENT_WERROR)
  target_compile_options(qor_flags INTERFACE -Werror)
endif()

# The public header: the six exports and the records they pass.
add_library(qor_api INTERFACE)
target_include_directories(qor_api INTERFACE ${PROJECT_SOURCE_DIR}/include)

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
    MappedFile.cpp
    ModuleFile.cpp
    Registry.cpp
    SealSettings.cpp
    win32/DatagramSocket.cpp
    win32/DebugOutput.cpp
    win32/DynamicLibrary.cpp
    win32/FileAttributes.cpp
    win32/FileSecurity.cpp
    win32/LocalTime.cpp
    win32/Mailslot.cpp
    win32/MappedFile.cpp
    win32/ModuleFile.cpp
    win32/ProcessInfo.cpp
    win32/Registry.cpp
    win32/SealSettings.cpp
    win32/StreamLine.cpp
    win32/SystemRoot.cpp
    win32/TextConvert.cpp
  PUBLIC advapi32 shlwapi Threads::Threads
  PRIVATE PkgConfig::SODIUM)

qor_win32_layer(verifier
  SOURCES
    PeImage.cpp
    SystemStores.cpp
    TrustAnchors.cpp
    win32/Asn1Time.cpp
    win32/CertStore.cpp
    win32/Certificate.cpp
    win32/Digest.cpp
    win32/Pkcs7Message.cpp
    win32/SignerInfo.cpp
    win32/SystemStores.cpp
    win32/TrustProvider.cpp
  PUBLIC qor_platform
  PRIVATE crypt32 wintrust)

qor_win32_layer(trust
  SOURCES
    CGetProcSignInfo.cpp
    ModuleInspection.cpp
    ModuleCheck.cpp
    TimeStamp.cpp
  PUBLIC qor_verifier qor_platform)

qor_win32_layer(encoding
  SOURCES
    BStruct.cpp
    CBufferPool.cpp
    CSerialize.cpp
    CUnSerialize.cpp
    CUnSerializePolicy.cpp
    CUnSerializeRegister.cpp
    FrameCopy.cpp
    IpcData.cpp
    MiniCrypt.cpp
    Stream.cpp
  PRIVATE PkgConfig::SODIUM)

qor_win32_layer(logmodule
  SOURCES IpcLogAdapter.cpp
  PUBLIC qor_platform
  PRIVATE qor_trust)
set_source_files_properties(${PROJECT_SOURCE_DIR}/logmodule/IpcLogAdapter.cpp PROPERTIES
  COMPILE_DEFINITIONS QORCLIENT_EXPECTED_SIGNER="${QORCLIENT_EXPECTED_SIGNER}")

qor_win32_layer(channels
  SOURCES
    BusSocket.cpp
    CChannelContext.cpp
    CRegister.cpp
    CReportPolicyState.cpp
    CSendData.cpp
    CSubPolicy.cpp
    DataChannel.cpp
    PolicyInfoBuilder.cpp
    SharedSealer.cpp
  PUBLIC qor_encoding qor_logmodule qor_platform qor_api cppzmq
  PRIVATE PkgConfig::SODIUM)

qor_win32_layer(host
  SOURCES CClientFacade.cpp ExportGate.cpp
  PUBLIC qor_channels qor_logmodule qor_encoding qor_platform qor_api)

# qorclient.dll and its import library, the exports named by the
# module-definition file; DllMain (host/win32/Entry.cpp) in place of the
# constructor functions of host/Entry.cpp.
add_library(qorclient SHARED ${PROJECT_SOURCE_DIR}/host/win32/Entry.cpp
                             ${PROJECT_SOURCE_DIR}/host/Exports.cpp
                             ${PROJECT_SOURCE_DIR}/host/qorclient.def)
target_link_libraries(qorclient PRIVATE qor_host qor_flags)
# A host that links the import library compiles against the header.
target_include_directories(qorclient INTERFACE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(qorclient PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

add_subdirectory(standins/logmodule/win32)
# The C++ demo host and the C host, run end to end under Wine.
add_subdirectory(examples)

option(QORCLIENT_TESTS "Build the tests" ON)
if(QORCLIENT_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
