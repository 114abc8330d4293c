# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): the
# library, its development files and the stand-in module are "Multi-Arch:
# same", so that the amd64 and the i386 package install side by side (their
# files outside the multiarch folders are the same bytes in both). CPack of this CMake cannot write
# the field, so the package is unpacked, given the field and packed again.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^(libqorclient0|libqorclient-dev|qorclient-standin-module)_")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "\nMulti-Arch: ")
    string(REGEX REPLACE "\nPackage: ([^\n]*)\n" "\nMulti-Arch: same\nPackage: \\1\n" control
                         "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${tree})
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
endforeach()
