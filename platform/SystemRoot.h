#pragma once
#include <optional>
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

// The text of QORCLIENT_SYSTEM_ROOT when it is set but does not count (not an
// absolute path, or a privileged process); nullopt otherwise. Tools name it:
// a root that quietly stays "/" is a likely mistake. (POSIX backend.)
std::optional<std::string> IgnoredSystemRootSetting();

// SystemRoot() joined with a relative path such as "etc/qorclient/seal.key"
// ("/" becomes "\\" on Windows).
std::string SystemPath(const std::string& relative);

}  // namespace platform
