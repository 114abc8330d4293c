# The Windows artefact: one zip per word size (CPack), for a developer who
# builds a host with any Windows toolchain.
#   bin/      qorclient.dll, the stand-in log module (ipclog.dll or
#             ipclogx64.dll) and the demo host, which finds both beside it
#   lib/      qorclient.lib (the import library) and qorclient.def
#   include/  qorclient.h
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QORCLIENT_WINDOWS_FLAVOUR win64)
else()
  set(QORCLIENT_WINDOWS_FLAVOUR win32)
endif()

install(TARGETS qorclient RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/host/qorclient.def DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/qorclient.h DESTINATION include)
install(TARGETS qor_standin_logmodule_win32 RUNTIME DESTINATION bin)
install(TARGETS qorclient-demo-host RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qorclient)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qorclient-${PROJECT_VERSION}-${QORCLIENT_WINDOWS_FLAVOUR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# Without their debugging sections: the DLL is a sixth of its size so.
set(CPACK_STRIP_FILES ON)
include(CPack)
