// PathFileExistsA and the attribute query's error; PathRemoveFileSpecA.
#include "platform/FileAttributes.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shlwapi.h>

#include <vector>

namespace platform {

FileState QueryFile(const std::string& path) {
    if (PathFileExistsA(path.c_str())) return FileState::Exists;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
            return FileState::NotFound;
        default:
            return FileState::Error;
    }
}

bool RemoveFileSpec(std::string* path) {
    // PathRemoveFileSpecA also takes a bare name to nothing; that is no folder.
    if (path->find_first_of("\\/") == std::string::npos) return false;
    std::vector<char> buffer(path->begin(), path->end());
    buffer.push_back('\0');
    if (!PathRemoveFileSpecA(buffer.data())) return false;
    path->assign(buffer.data());
    return true;
}

}  // namespace platform
