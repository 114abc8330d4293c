#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

// What lies at a path, for a caller that names why it refused a file.
enum class FileKind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// "a directory", "a FIFO", "a character device"...
const char* FileKindText(FileKind kind);

// Memory for the bytes of a whole file, not cleared. A large one is kept in
// huge pages where the system offers them: filling it then costs a fault per
// 2 MiB instead of one per page, most of the cost of reading a large file
// into memory.
class FileBuffer {
public:
    // Invalid when the memory cannot be had.
    static FileBuffer Allocate(std::size_t size);

    FileBuffer() = default;
    ~FileBuffer();
    FileBuffer(FileBuffer&& other) noexcept;
    FileBuffer& operator=(FileBuffer&& other) noexcept;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    bool IsValid() const { return data_ != nullptr; }
    uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void Release();

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped for it; 0 when it is from the heap
};

// A file opened for reading without waiting (a FIFO put at the path must not
// stall the caller) and judged on the open file before a byte is read: only a
// regular file opens, and its size is known before anything is read or
// allocated. It is read with positioned reads, never mapped: a file cut short
// meanwhile ends the read with an error instead of a fault.
class RegularFile {
public:
    enum class State { Closed, Opened, NotFound, NotRegular, Unreadable };
    // How a whole read ended.
    enum class ReadEnd { Complete, Shrank, Grew, Failed };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // NotFound for ENOENT and ENOTDIR; NotRegular with Kind() for anything but
    // a regular file; Unreadable with Error() for any other failure (an errno
    // value; on Windows the system's error code).
    static RegularFile Open(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    State GetState() const { return state_; }
    FileKind Kind() const { return kind_; }
    int Error() const { return error_; }
    // The size the open file had when it was opened.
    uint64_t Size() const { return size_; }

    // Reads Size() bytes from the start into `buffer` (room for Size()
    // bytes), in chunks, calling `progress` with the count read so far after
    // each one. A file that ends early is Shrank, one that holds more is Grew,
    // a failing read is Failed with *error set.
    ReadEnd ReadWhole(uint8_t* buffer, const std::function<void(std::size_t)>& progress,
                      int* error) const;

private:
    // Reads up to `size` bytes at `offset`; false with *error on failure.
    bool ReadAt(uint64_t offset, uint8_t* buffer, std::size_t size, std::size_t* got,
                int* error) const;
    void Close();

    NativeHandle fd_ = -1;
    State state_ = State::Closed;
    FileKind kind_ = FileKind::Other;
    int error_ = 0;
    uint64_t size_ = 0;
};

}  // namespace platform
