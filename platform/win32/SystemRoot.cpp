// The root folder of what has no Windows facility of its own (the sealing
// settings): QORCLIENT_SYSTEM_ROOT when it holds an absolute Windows path,
// else %ProgramData%\qorclient (the common application data folder).
#include "platform/SystemRoot.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string EnvironmentText(const char* name) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return std::string();
    std::string text(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, text.data(), size);
    if (length == 0 || length >= size) return std::string();
    text.resize(length);
    return text;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\share\...": a relative root would follow the
// host's working folder, and a bare "\..." its current drive.
bool IsAbsolute(const std::string& path) {
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && IsSeparator(path[2]);
    const bool unc =
        path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
    return drive || unc;
}

// %ProgramData%, which every process inherits from the system; without it,
// the folder of that name on the system's drive, as Windows makes it. (The
// shell's folder query would load shell32 into every host.)
std::string CommonDataFolder() {
    const std::string folder = EnvironmentText("ProgramData");
    if (IsAbsolute(folder)) return folder;
    char windows[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    if (length < 3 || length >= MAX_PATH) return "C:\\ProgramData";
    return std::string(windows, 3) + "ProgramData";
}

}  // namespace

std::string SystemRoot() {
    std::string root = EnvironmentText("QORCLIENT_SYSTEM_ROOT");
    if (!IsAbsolute(root)) root = CommonDataFolder() + "\\qorclient";
    if (!IsSeparator(root.back())) root += '\\';
    return root;
}

// The relative paths are written with "/" on every system.
std::string SystemPath(const std::string& relative) {
    std::string path = SystemRoot() + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace platform
