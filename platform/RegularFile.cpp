// What is the same on every system: the kinds' words, moving the objects,
// and reading a whole file in chunks over the backend's positioned read.
#include "platform/RegularFile.h"

#include <utility>

namespace platform {
namespace {

// Large enough that the calls cost nothing beside the copy, small enough that
// a reader of the chunks follows closely.
constexpr std::size_t kChunkBytes = 1 << 20;

}  // namespace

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
    : fd_(std::exchange(other.fd_, NativeHandle(-1))),
      state_(std::exchange(other.state_, State::Closed)),
      kind_(other.kind_),
      error_(other.error_),
      size_(std::exchange(other.size_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, NativeHandle(-1));
        state_ = std::exchange(other.state_, State::Closed);
        kind_ = other.kind_;
        error_ = other.error_;
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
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
