#pragma once
#include <cstdint>

namespace platform {

// What a facility holds of the system: a file descriptor on POSIX, the value
// of a HANDLE on Windows. -1 means none on both (it is INVALID_HANDLE_VALUE).
#if defined(_WIN32)
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

}  // namespace platform
