/*
 * Builds machine-wide paths by plain concatenation, so the root is given a trailing slash when it
 * lacks one: "/tmp/x" becomes "/tmp/x/".
 */
#include "platform/SystemRoot.h"

#include <cstdlib>

namespace platform {

std::string SystemRoot() {
    const char* root = std::getenv("QORCLIENT_SYSTEM_ROOT");
    if (root == nullptr || *root == '\0') return "/";
    std::string text(root);
    if (text.back() != '/') text += '/';
    return text;
}

std::string SystemPath(const std::string& relative) { return SystemRoot() + relative; }

}  // namespace platform
