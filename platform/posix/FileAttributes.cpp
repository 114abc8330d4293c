/*
 * Classifies a path with stat, which follows links, and cuts a path back to its folder in place.
 */
#include "platform/FileAttributes.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

FileState QueryFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return FileState::Exists;
    // ENOTDIR means a parent in the path is not a folder, so nothing can exist there.
    return (errno == ENOENT || errno == ENOTDIR) ? FileState::NotFound : FileState::Error;
}

bool RemoveFileSpec(std::string* path) {
    const std::size_t last = path->rfind(kPathSeparator);
    if (last == std::string::npos) return false;
    path->resize(last);
    return true;
}

}  // namespace platform
