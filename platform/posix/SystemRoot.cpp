#include "platform/SystemRoot.h"

#include <stdlib.h>

namespace platform {

std::string SystemRoot() {
    // secure_getenv: a setuid, setgid or file-capability host ignores the
    // variable, so its caller cannot hand it another key, hive or stores.
    const char* root = ::secure_getenv("QORCLIENT_SYSTEM_ROOT");
    // A relative root would follow the host's working folder.
    if (root == nullptr || *root != '/') return "/";
    std::string text(root);
    if (text.back() != '/') text += '/';
    return text;
}

std::optional<std::string> IgnoredSystemRootSetting() {
    const char* given = ::getenv("QORCLIENT_SYSTEM_ROOT");
    if (given == nullptr) return std::nullopt;
    const char* counted = ::secure_getenv("QORCLIENT_SYSTEM_ROOT");
    if (counted != nullptr && *counted == '/') return std::nullopt;
    return std::string(given);
}

std::string SystemPath(const std::string& relative) { return SystemRoot() + relative; }

}  // namespace platform
