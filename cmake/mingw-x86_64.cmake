# The 64-bit Windows build (x86_64-w64-mingw32): the same as
# cmake/mingw-i686.cmake for the 64-bit variant of the design's rules.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QOR_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
