/*
 * Opens a module file once and records the descriptor or the reason for failure. OpenedPath names
 * the open descriptor, not the original path, so a later load gets this same file even if the path
 * has been replaced.
 */
#include "platform/ModuleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/FileDescriptor.h"

namespace platform {

ModuleFile ModuleFile::Open(const std::string& path) {
    ModuleFile file;
    file.path_ = path;
    // O_NONBLOCK: a pipe at the path must not wait for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) {
        file.state_ = (errno == ENOENT || errno == ENOTDIR) ? State::NotFound : State::Unreadable;
        return file;
    }
    struct stat info;
    const bool described = ::fstat(fd.Get(), &info) == 0;
    if (!described || !S_ISREG(info.st_mode)) {
        file.state_ = described ? State::NotRegular : State::Unreadable;
        return file;
    }
    // Ownership moves only once the file is known to be regular; on the earlier returns the local
    // descriptor closes itself.
    file.fd_ = fd.Release();
    file.state_ = State::Opened;
    return file;
}

std::string ModuleFile::OpenedPath() const {
    if (fd_ < 0) return {};
    return "/proc/self/fd/" + std::to_string(fd_);
}

void ModuleFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A failed open keeps its state, so its reason outlives Close.
    if (state_ == State::Opened) state_ = State::Closed;
}

}  // namespace platform
