// A regular file on Windows: opened for reading with every sharing mode (as a
// POSIX open shares), judged by its attributes and file type before a byte is
// read, and read with positioned reads.
#include "platform/RegularFile.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

HANDLE AsHandle(NativeHandle value) { return reinterpret_cast<HANDLE>(value); }

FileKind KindOfType(DWORD type) {
    switch (type) {
        case FILE_TYPE_DISK:
            return FileKind::Regular;
        case FILE_TYPE_PIPE:
            return FileKind::Fifo;
        case FILE_TYPE_CHAR:
            return FileKind::CharacterDevice;
        default:
            return FileKind::Other;
    }
}

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

}  // namespace

FileBuffer FileBuffer::Allocate(std::size_t size) {
    FileBuffer buffer;
    buffer.size_ = size;
    buffer.data_ = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    return buffer;
}

void FileBuffer::Release() {
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

void RegularFile::Close() {
    if (fd_ != -1) CloseHandle(AsHandle(fd_));
    fd_ = -1;
    if (state_ == State::Opened) state_ = State::Closed;
}

RegularFile RegularFile::Open(const std::string& path) {
    RegularFile file;
    // A folder does not open as a file: its attributes tell it first.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.kind_ = FileKind::Directory;
        file.state_ = State::NotRegular;
        return file;
    }
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.error_ = static_cast<int>(GetLastError());
        file.state_ = IsNotFound(GetLastError()) ? State::NotFound : State::Unreadable;
        return file;
    }
    file.kind_ = KindOfType(GetFileType(handle));
    LARGE_INTEGER size{};
    if (file.kind_ != FileKind::Regular || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
        CloseHandle(handle);
        if (file.kind_ == FileKind::Regular) file.kind_ = FileKind::Other;
        file.state_ = State::NotRegular;
        return file;
    }
    file.size_ = static_cast<uint64_t>(size.QuadPart);
    file.fd_ = reinterpret_cast<NativeHandle>(handle);
    file.state_ = State::Opened;
    return file;
}

bool RegularFile::ReadAt(uint64_t offset, uint8_t* buffer, std::size_t size, std::size_t* got,
                         int* error) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD want = size > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(size);
    if (!ReadFile(AsHandle(fd_), buffer, want, &read, &at)) {
        // Reading at or past the end is the end, as pread's 0.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            *got = 0;
            return true;
        }
        *error = static_cast<int>(GetLastError());
        return false;
    }
    *got = read;
    return true;
}

}  // namespace platform
