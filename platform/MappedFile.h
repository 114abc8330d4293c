#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A regular file mapped read-only into memory (a file mapping and a view of
// it): its bytes are read from the file cache as they are used, none copied.
// For tools that inspect a file: a file cut short while it is mapped makes a
// later access fault, so the library itself reads its module instead.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Only a regular file maps (opening never waits for a writer); an empty
    // one maps to no bytes, one larger than the address space not at all.
    // *error: the error number (errno here, the system's error code on
    // Windows) when it does not map.
    static MappedFile Map(const std::string& path, int* error = nullptr);

    bool IsOpen() const { return open_; }
    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    std::size_t Size() const { return size_; }

private:
    void Release();

    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
};

}  // namespace platform
