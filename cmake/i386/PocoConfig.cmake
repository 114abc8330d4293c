# POCO for the i386 build: Debian's libpocofoundation80:i386 (the library)
# and the architecture-independent headers of the 64-bit libpoco-dev. Only the
# Foundation component exists here.
set(_poco_library /usr/lib/i386-linux-gnu/libPocoFoundation.so.80)
set(_poco_header /usr/include/Poco/Foundation.h)

foreach(_poco_component IN LISTS Poco_FIND_COMPONENTS)
  if(NOT _poco_component STREQUAL "Foundation")
    set(Poco_FOUND FALSE)
    set(Poco_NOT_FOUND_MESSAGE "only POCO Foundation is provided for i386, not ${_poco_component}")
    return()
  endif()
endforeach()
if(NOT EXISTS ${_poco_library} OR NOT EXISTS ${_poco_header})
  set(Poco_FOUND FALSE)
  set(Poco_NOT_FOUND_MESSAGE
      "needs ${_poco_library} (libpocofoundation80:i386) and ${_poco_header} (libpoco-dev)")
  return()
endif()

if(NOT TARGET Poco::Foundation)
  add_library(Poco::Foundation SHARED IMPORTED)
  # The same usage requirements as Debian's own PocoFoundationTargets.cmake.
  set_target_properties(Poco::Foundation PROPERTIES
    IMPORTED_LOCATION ${_poco_library}
    IMPORTED_SONAME libPocoFoundation.so.80
    INTERFACE_INCLUDE_DIRECTORIES /usr/include
    INTERFACE_COMPILE_DEFINITIONS
      "POCO_UNBUNDLED;POCO_ENABLE_CPP14;POCO_ENABLE_CPP11;POCO_OS_FAMILY_UNIX;_REENTRANT;_THREAD_SAFE;_LARGEFILE64_SOURCE;_FILE_OFFSET_BITS=64;_XOPEN_SOURCE=500;POCO_HAVE_FD_EPOLL"
    INTERFACE_LINK_LIBRARIES "pthread;dl;rt")
endif()
set(Poco_Foundation_FOUND TRUE)
set(Poco_FOUND TRUE)
