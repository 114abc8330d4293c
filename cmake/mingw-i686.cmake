# The 32-bit Windows build (i686-w64-mingw32, the word size the library is
# made for): the platform's Windows backends, the Windows certificate and
# trust backend, the trust subsystem, the log module adapter, the Windows
# stand-in log module and their tests, run under Wine. Select it with the
# "win32-i686" preset; cmake/Win32Build.cmake says what is built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QOR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
