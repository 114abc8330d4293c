# What `cmake --install` puts where, the CMake package and pkg-config file that
# let a host's build find the library, and the Debian package made by CPack.
# GNUInstallDirs chooses Debian's multiarch folder under /usr for native
# builds only; the 32-bit build (a cross build to CMake) gets it here.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_PREFIX STREQUAL "/usr"
   AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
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

# Components, one per Debian package: lib (the shared library), dev (what a
# host's build needs), tools (tools, stand-ins, units, manual pages), module
# (the stand-in log module of this build's word size).
install(TARGETS qorclient EXPORT qorclientTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/qorclient.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)

# The stand-ins and the tools link the core statically: they need no RPATH.
install(TARGETS qorclient-service qorclient-mainserver qorclient-sigcheck qorclient-debugview
               qorclient-doctor
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# The stand-in log module is copied beside a host's executable, so it stays out
# of the linker's search path. A 64-bit host loads ipclogx64.dll, a 32-bit one
# ipclog.dll: each build installs the one of its own word size.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QORCLIENT_MODULE_TARGET ipclogx64)
else()
  set(QORCLIENT_MODULE_TARGET ipclog)
endif()
install(TARGETS ${QORCLIENT_MODULE_TARGET} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qorclient
  COMPONENT module)
# The stand-ins as services; the system root and the options come from the
# environment (/etc/default/qorclient).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/qorclient-service.service
              ${PROJECT_SOURCE_DIR}/packaging/systemd/qorclient-mainserver.service
  DESTINATION lib/systemd/system COMPONENT tools)

# Manual pages, with the project's version filled in and compressed as Debian
# ships them. The tests render the uncompressed ones (build/man/).
file(GLOB QORCLIENT_MAN_SOURCES ${PROJECT_SOURCE_DIR}/docs/man/*.[1-8])
set(QORCLIENT_MAN_PAGES "")
foreach(source IN LISTS QORCLIENT_MAN_SOURCES)
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "^.*[.]([1-8])$" "\\1" section ${page})
  configure_file(${source} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND QORCLIENT_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT tools)
endforeach()
add_custom_target(qorclient-man-pages ALL DEPENDS ${QORCLIENT_MAN_PAGES})

install(EXPORT qorclientTargets NAMESPACE qorclient:: DESTINATION ${QORCLIENT_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qorclientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qorclientConfig.cmake INSTALL_DESTINATION ${QORCLIENT_CMAKE_DIR})
# 0.x releases share SONAME 0, so any 0.y satisfies a request for 0.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qorclientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qorclientConfig.cmake
              ${PROJECT_BINARY_DIR}/qorclientConfigVersion.cmake
  DESTINATION ${QORCLIENT_CMAKE_DIR} COMPONENT dev)

# qorclient.pc names the install prefix's own folders (pkg-config recognises
# /usr/include and the multiarch folder there as system folders and leaves
# them out). The prefix is the one of the install itself, so
# `cmake --install --prefix DIR` and CPack's /usr each get theirs.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QORCLIENT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(QORCLIENT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QORCLIENT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QORCLIENT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(QORCLIENT_PC_PREFIX "@QORCLIENT_PC_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/qorclient.pc.in ${PROJECT_BINARY_DIR}/qorclient.pc.in @ONLY)
# The build tree's own copy, for the configured prefix, exists from the
# configure on; each install writes the file it installs beside it.
set(QORCLIENT_PC_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file(${PROJECT_BINARY_DIR}/qorclient.pc.in ${PROJECT_BINARY_DIR}/qorclient.pc @ONLY)
install(CODE "set(QORCLIENT_PC_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/qorclient.pc.in\" \"${PROJECT_BINARY_DIR}/installed-pc/qorclient.pc\" @ONLY)"
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/installed-pc/qorclient.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Each package's documentation folder: the copyright file, the upstream
# changelog and the Debian one (compressed, as Debian ships them) in all of
# them. The guides go where they belong, laid out as in the source tree with
# every file they link to, so that each link in the installed docs resolves.
set(QORCLIENT_DEB_PACKAGES lib libqorclient0 dev libqorclient-dev tools qorclient-tools
                           module qorclient-standin-module)
set(QORCLIENT_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
set(QORCLIENT_UPSTREAM_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QORCLIENT_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          ${QORCLIENT_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_command(OUTPUT ${QORCLIENT_UPSTREAM_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${QORCLIENT_UPSTREAM_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md VERBATIM)
add_custom_target(qorclient-changelog ALL
  DEPENDS ${QORCLIENT_CHANGELOG_GZ} ${QORCLIENT_UPSTREAM_CHANGELOG_GZ})
while(QORCLIENT_DEB_PACKAGES)
  list(POP_FRONT QORCLIENT_DEB_PACKAGES component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${QORCLIENT_CHANGELOG_GZ}
                ${QORCLIENT_UPSTREAM_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  set(QORCLIENT_DOC_${component} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
endwhile()
# The guides and what they link to, relative to the source root: the same set
# in the development package (with the example hosts) and in the tools.
set(QORCLIENT_DOC_FILES README.md CONTRIBUTING.md docs/host-developers.md docs/administrators.md
    docs/architecture.md docs/windows.md tests/faults/README.md include/qorclient.h
    examples/consumer/CMakeLists.txt examples/consumer/main.cpp
    examples/c-host/CMakeLists.txt examples/c-host/main.c examples/demo/DemoHost.cpp)
foreach(component dev tools)
  foreach(file IN LISTS QORCLIENT_DOC_FILES)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${QORCLIENT_DOC_${component}}/${folder}
      COMPONENT ${component})
  endforeach()
endforeach()
# The administrator's starting points (qorclient-files(5) and the guide name
# them): a registry hive with the default ports, a policies file, the units'
# environment file and the sysctl setting that keeps the ports out of the
# ephemeral range.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/HKEY_LOCAL_MACHINE.reg
              ${PROJECT_SOURCE_DIR}/packaging/examples/policies.txt
              ${PROJECT_SOURCE_DIR}/packaging/examples/default-qorclient
              ${PROJECT_SOURCE_DIR}/packaging/examples/sysctl-qorclient.conf
  DESTINATION ${QORCLIENT_DOC_tools}/examples COMPONENT tools)

# The Debian packages, the usual split. Run-time dependencies come from
# dpkg-shlibdeps; the library's shlibs file comes with the ldconfig trigger.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev tools module)
set(CPACK_PACKAGE_NAME qorclient)
set(CPACK_PACKAGE_VENDOR "qorclient developers")
set(CPACK_PACKAGE_CONTACT "qorclient developers <qorclient@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's shlibs file and its ldconfig trigger are written here, not
# generated: CPack would look for a SONAME in the stand-in module as well.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/libqorclient0/shlibs.in
  ${PROJECT_BINARY_DIR}/debian/libqorclient0/shlibs @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/libqorclient0/symbols.in
  ${PROJECT_BINARY_DIR}/debian/libqorclient0/symbols @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/libqorclient0/triggers
  ${PROJECT_BINARY_DIR}/debian/libqorclient0/triggers COPYONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/libqorclient0/shlibs
                                           ${PROJECT_BINARY_DIR}/debian/libqorclient0/symbols
                                           ${PROJECT_BINARY_DIR}/debian/libqorclient0/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qorclient.invalid/")
set(CPACK_STRIP_FILES ON)
# The 32-bit build packages for i386, whatever the building machine is.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
set(QORCLIENT_DEB_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
# Each package's description names its own synopsis on its first line; a
# summary set here would be put before every one of them.

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libqorclient0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIB_DESCRIPTION
    "client library for talking to the local security service\n"
    "libqorclient.so is loaded by a host process to register with the local\n"
    "security service, receive its policies and send data records and policy\n"
    "state reports.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqorclient-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libqorclient0 (= ${QORCLIENT_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake, pkg-config, g++")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "client library for the local security service - development files\n"
    "The public header qorclient.h (for C and C++ hosts), the CMake package\n"
    "and the pkg-config file of this architecture, the guides and the example\n"
    "hosts in C and C++. Installs for amd64 and i386 side by side, so a 32-bit\n"
    "host builds on a 64-bit machine.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qorclient-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "qorclient-standin-module")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "tools and stand-in servers for the qorclient library\n"
    "The stand-in local service and main server (with systemd units), the\n"
    "signature inspector, the debugger output viewer and the doctor, with\n"
    "their manual pages.")

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME qorclient-standin-module)
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION misc)
string(CONCAT CPACK_DEBIAN_MODULE_DESCRIPTION
    "stand-in log module for qorclient hosts\n"
    "The unsigned log module that the stand-in service receives data from:\n"
    "ipclogx64.dll in the amd64 package, ipclog.dll in the i386 one, in\n"
    "/usr/lib/<triplet>/qorclient/, to be copied beside a host's executable.")
# The library and the module install for amd64 and i386 side by side.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/MultiArch.cmake)
include(CPack)
