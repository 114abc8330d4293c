#pragma once
#include <string>

namespace platform {

// Everything machine-wide lives under one root, "/" unless QORCLIENT_SYSTEM_ROOT
// moves it (tests and the demo run in a temporary folder). The variable counts
// only when it is an absolute path and the process is not privileged by a
// setuid, setgid or file-capability executable; "/" otherwise.
std::string SystemRoot();

// SystemRoot() joined with a relative path such as "etc/qorclient/seal.key".
std::string SystemPath(const std::string& relative);

}  // namespace platform
