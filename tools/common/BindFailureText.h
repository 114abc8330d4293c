#pragma once
#include <string>

// Why a tool cannot own the socket at `socketPath`, for its error line:
// "cannot bind SOCKET: " then the path the failure concerns (left out when it
// is the socket's own) and the cause. `error` is a system error number;
// ENOTSOCK and ELOOP are read as the owner's refusals of what it found.
std::string BindFailureText(const std::string& socketPath, int error, const std::string& where);
