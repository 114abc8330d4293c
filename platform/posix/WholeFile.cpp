/*
 * Reads a regular file into memory in one pass, after checking type, mode and size through the
 * open descriptor, so that a change of the path in between cannot swap the file that was checked.
 * The checks run in a fixed order and the first that fails decides the reported reason. A read
 * that fills the whole buffer, spare byte included, is reported as a change.
 */
#include "platform/posix/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/FileDescriptor.h"

namespace platform {
namespace {

bool Fail(WholeFileFailure* failure, WholeFileError reason, int error = 0) {
    if (failure != nullptr) {
        failure->reason = reason;
        failure->error = error;
    }
    return false;
}

// Fills *bytes from the file's start; false on a read error.
bool ReadAll(int fd, std::string* bytes, size_t* filled, int* error) {
    *filled = 0;
    while (*filled < bytes->size()) {
        const ssize_t got = ::read(fd, &(*bytes)[*filled], bytes->size() - *filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            return false;
        }
        // End of file before the buffer is full is the normal end, as the buffer is one byte
        // larger than the file was.
        if (got == 0) break;
        *filled += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t limit, mode_t refusedModes, std::string* bytes,
                   WholeFileFailure* failure) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsOpen()) {
        // Saved at once, before another call can overwrite errno.
        const int error = errno;
        return Fail(failure, error == ENOENT ? WholeFileError::kMissing : WholeFileError::kSystem,
                    error);
    }
    struct stat info;
    if (::fstat(file.Get(), &info) != 0) return Fail(failure, WholeFileError::kSystem, errno);
    // Stored before the mode is judged, so a caller told of kRefusedMode can see which bits were
    // set.
    if (failure != nullptr) failure->mode = info.st_mode;
    if (!S_ISREG(info.st_mode)) return Fail(failure, WholeFileError::kNotRegular);
    if ((info.st_mode & refusedModes) != 0) return Fail(failure, WholeFileError::kRefusedMode);
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) {
        return Fail(failure, WholeFileError::kTooLarge);
    }
    bytes->clear();
    bytes->resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    int error = 0;
    if (!ReadAll(file.Get(), bytes, &filled, &error)) {
        return Fail(failure, WholeFileError::kSystem, error);
    }
    // With a size of 10 the buffer holds 11 bytes: reading 10 succeeds, reading 11 means the file
    // grew. A file that shrank passes with what was left.
    if (filled == bytes->size()) return Fail(failure, WholeFileError::kChanged);
    bytes->resize(filled);
    return true;
}

}  // namespace platform
