# What `cmake --install` puts where, the CMake package and pkg-config file that
# let a host's build find the library, and the Debian package made by CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The SONAME changes when the six functions or the records they pass change
# shape, not with every release.
set(QORCLIENT_SOVERSION 0)
set_target_properties(qorclient PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${QORCLIENT_SOVERSION})
# The public header is the whole interface a host compiles against.
target_include_directories(qorclient INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

set(QORCLIENT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qorclient)

install(TARGETS qorclient EXPORT qorclientTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qorclient.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The stand-ins and the tools link the core statically: they need no RPATH.
install(TARGETS qorclient-service qorclient-mainserver qorclient-sigcheck qorclient-debugview
               qorclient-doctor
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The stand-in log module is copied beside a host's executable, so it stays out
# of the linker's search path.
install(TARGETS ipclog ipclogx64 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qorclient)

install(EXPORT qorclientTargets NAMESPACE qorclient:: DESTINATION ${QORCLIENT_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qorclientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qorclientConfig.cmake INSTALL_DESTINATION ${QORCLIENT_CMAKE_DIR})
# 0.x releases share SONAME 0, so any 0.y satisfies a request for 0.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qorclientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qorclientConfig.cmake
              ${PROJECT_BINARY_DIR}/qorclientConfigVersion.cmake
  DESTINATION ${QORCLIENT_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so one build serves
# `cmake --install --prefix ANY` and the package under /usr alike.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QORCLIENT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QORCLIENT_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QORCLIENT_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH QORCLIENT_PC_UP "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" QORCLIENT_PC_UP "${QORCLIENT_PC_UP}")
  set(QORCLIENT_PC_PREFIX "\${pcfiledir}/${QORCLIENT_PC_UP}")
  set(QORCLIENT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QORCLIENT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/qorclient.pc.in ${PROJECT_BINARY_DIR}/qorclient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qorclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Laid out as in the source tree, so the documents' links between each other hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-developers.md
              ${PROJECT_SOURCE_DIR}/docs/administrators.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/consumer/main.cpp
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer)

# One Debian package: library, header, CMake and pkg-config files, stand-ins,
# tools and documentation. Run-time dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorclient)
set(CPACK_PACKAGE_VENDOR "qorclient developers")
set(CPACK_PACKAGE_CONTACT "qorclient developers <qorclient@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "client library for talking to the local security service")
set(CPACK_PACKAGE_DESCRIPTION
    "libqorclient.so is loaded by a host process to register with the local security\n"
    "service, receive its policies and send data records and policy state reports.\n"
    "The package also carries the public header, the CMake and pkg-config files, the\n"
    "stand-in service, main server and log module, the signature inspector and the\n"
    "debugger output viewer.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file, and the ldconfig trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, pkg-config, g++")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
