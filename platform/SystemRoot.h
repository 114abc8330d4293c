#pragma once
#include <string>

namespace platform {

// Everything machine-wide lives under one root, "/" unless QORCLIENT_SYSTEM_ROOT
// moves it (tests and the demo run in a temporary folder). The variable counts
// only when it is an absolute path and the process is not privileged by a
// setuid, setgid or file-capability executable; "/" otherwise.
// On Windows (win32/SystemRoot.cpp) the variable counts when it holds an
// absolute Windows path ("C:\..." or "\\server\share\..."), and the root is
// %ProgramData%\qorclient otherwise; the result ends in a separator.
std::string SystemRoot();

// SystemRoot() joined with a relative path such as "etc/qorclient/seal.key"
// ("/" becomes "\\" on Windows).
std::string SystemPath(const std::string& relative);

}  // namespace platform
