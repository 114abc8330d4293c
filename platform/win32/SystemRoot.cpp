#include "platform/SystemRoot.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "X:\..." or "\\server\share...": a path that names its drive or share.
bool IsAbsolute(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// The root of the drive Windows is installed on ("C:\").
std::string WindowsDriveRoot() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryA(folder, MAX_PATH);
    if (length < 3 || length >= MAX_PATH) return "C:\\";
    return std::string(folder, 3);
}

}  // namespace

std::string SystemRoot() {
    const char* moved = std::getenv("QORCLIENT_SYSTEM_ROOT");
    if (moved == nullptr || !IsAbsolute(moved)) return WindowsDriveRoot();
    std::string root(moved);
    if (!IsSeparator(root.back())) root += '\\';
    return root;
}

std::string SystemPath(const std::string& relative) { return SystemRoot() + relative; }

}  // namespace platform
