#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/posix/FileDescriptor.h"

namespace platform {
namespace {

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// From this size on a buffer is mapped, in huge pages where offered.
constexpr std::size_t kMappedBufferBytes = 8 << 20;

}  // namespace

FileBuffer FileBuffer::Allocate(std::size_t size) {
    FileBuffer buffer;
    buffer.size_ = size;
    if (size < kMappedBufferBytes) {
        buffer.data_ = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
        return buffer;
    }
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return FileBuffer();
    // Advice only: without huge pages the buffer works the same.
    ::madvise(mapped, size, MADV_HUGEPAGE);
    buffer.data_ = static_cast<uint8_t*>(mapped);
    buffer.mapped_ = size;
    return buffer;
}

void FileBuffer::Release() {
    if (data_ != nullptr && mapped_ != 0) ::munmap(data_, mapped_);
    if (data_ != nullptr && mapped_ == 0) delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

void RegularFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (state_ == State::Opened) state_ = State::Closed;
}

RegularFile RegularFile::Open(const std::string& path) {
    RegularFile file;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) {
        file.error_ = errno;
        file.state_ = (errno == ENOENT || errno == ENOTDIR) ? State::NotFound : State::Unreadable;
        return file;
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) {
        file.error_ = errno;
        file.state_ = State::Unreadable;
        return file;
    }
    file.kind_ = KindOf(info.st_mode);
    if (file.kind_ != FileKind::Regular || info.st_size < 0) {
        file.state_ = State::NotRegular;
        return file;
    }
    file.size_ = static_cast<uint64_t>(info.st_size);
    file.fd_ = fd.Release();
    file.state_ = State::Opened;
    return file;
}

bool RegularFile::ReadAt(uint64_t offset, uint8_t* buffer, std::size_t size, std::size_t* got,
                         int* error) const {
    for (;;) {
        const ssize_t read = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (read >= 0) {
            *got = static_cast<std::size_t>(read);
            return true;
        }
        if (errno != EINTR) {
            *error = errno;
            return false;
        }
    }
}

}  // namespace platform
