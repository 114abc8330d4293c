#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "platform/posix/FileDescriptor.h"

namespace platform {
namespace {

// Large enough that the calls cost nothing beside the copy, small enough that
// a reader of the chunks follows closely.
constexpr std::size_t kChunkBytes = 1 << 20;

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

FileBuffer::~FileBuffer() { Release(); }

FileBuffer::FileBuffer(FileBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void FileBuffer::Release() {
    if (data_ != nullptr && mapped_ != 0) ::munmap(data_, mapped_);
    if (data_ != nullptr && mapped_ == 0) delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

const char* FileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::Regular:
            return "a regular file";
        case FileKind::Directory:
            return "a directory";
        case FileKind::Fifo:
            return "a FIFO";
        case FileKind::CharacterDevice:
            return "a character device";
        case FileKind::BlockDevice:
            return "a block device";
        case FileKind::Socket:
            return "a socket";
        case FileKind::Other:
            break;
    }
    return "not a file";
}

RegularFile::~RegularFile() { Close(); }

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Closed)),
      kind_(other.kind_),
      error_(other.error_),
      size_(std::exchange(other.size_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::Closed);
        kind_ = other.kind_;
        error_ = other.error_;
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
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

RegularFile::ReadEnd RegularFile::ReadWhole(uint8_t* buffer,
                                            const std::function<void(std::size_t)>& progress,
                                            int* error) const {
    *error = 0;
    uint64_t done = 0;
    while (done < size_) {
        const uint64_t left = size_ - done;
        const std::size_t want = left < kChunkBytes ? static_cast<std::size_t>(left) : kChunkBytes;
        std::size_t got = 0;
        if (!ReadAt(done, buffer + done, want, &got, error)) return ReadEnd::Failed;
        if (got == 0) return ReadEnd::Shrank;
        done += got;
        if (progress) progress(static_cast<std::size_t>(done));
    }
    // One byte more tells a file that grew meanwhile (and reads a file whose
    // size the system does not know, such as one of /proc, at least once).
    uint8_t extra = 0;
    std::size_t got = 0;
    if (!ReadAt(done, &extra, 1, &got, error)) return ReadEnd::Failed;
    return got == 0 ? ReadEnd::Complete : ReadEnd::Grew;
}

}  // namespace platform
