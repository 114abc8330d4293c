# The 32-bit Windows build (i686-w64-mingw32, the word size the library is
# made for): qorclient.dll with every layer's Windows backends, the Windows
# stand-in log module, the example hosts and the Windows tests, run under
# Wine. Select it with the "win32-i686" preset; cmake/Win32Deps.cmake says
# what it links against.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QOR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
