// CreateFileA, CreateFileMappingA (PAGE_READONLY) and MapViewOfFile
// (FILE_MAP_READ): the view keeps the mapping and the file open, so both
// handles are closed once it exists. UnmapViewOfFile releases it.
#include "platform/MappedFile.h"

#include <windows.h>

#include <cstdint>
#include <limits>

namespace platform {
namespace {

// Closes a handle on every path.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (IsOpen()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

void MappedFile::Release() {
    if (data_ != nullptr) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

MappedFile MappedFile::Map(const std::string& path, int* error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    // A folder opens only with backup semantics: it is simply no file.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = ERROR_BAD_FILE_TYPE;
        return MappedFile();
    }
    // Others may go on reading and writing it, as with a POSIX mapping.
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    LARGE_INTEGER size{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        *error = ERROR_BAD_FILE_TYPE;
        return MappedFile();
    }
    if (!GetFileSizeEx(file.Get(), &size)) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    MappedFile mapped;
    mapped.open_ = true;
    // An empty file has no mapping at all.
    if (size.QuadPart == 0) return mapped;
    if (static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<std::size_t>::max()) {
        *error = ERROR_FILE_TOO_LARGE;
        return MappedFile();
    }
    Handle mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    void* data = mapping.IsOpen() ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (data == nullptr) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    mapped.data_ = data;
    mapped.size_ = static_cast<std::size_t>(size.QuadPart);
    return mapped;
}

}  // namespace platform
