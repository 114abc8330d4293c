#include "platform/FileAttributes.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

FileState QueryFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return FileState::Exists;
    return (errno == ENOENT || errno == ENOTDIR) ? FileState::NotFound : FileState::Error;
}

}  // namespace platform
