#include "platform/MappedFile.h"

#include <windows.h>

#include <utility>

namespace platform {

namespace {

// Closes a handle when it leaves scope; the view outlives its mapping handle.
class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) : handle_(handle) {}
    ~HandleCloser() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

MappedFile::~MappedFile() { Release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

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
    // Others may read it as well, nobody may write it while it is mapped.
    HandleCloser file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    LARGE_INTEGER size{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size)) {
        *error = ERROR_INVALID_PARAMETER;
        return MappedFile();
    }
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        *error = ERROR_FILE_TOO_LARGE;
        return MappedFile();
    }
    MappedFile mapped;
    mapped.open_ = true;
    if (size.QuadPart == 0) return mapped;  // an empty file has no mapping
    HandleCloser mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    void* data =
        mapping.Get() == nullptr ? nullptr : MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) {
        *error = static_cast<int>(GetLastError());
        return MappedFile();
    }
    mapped.data_ = data;
    mapped.size_ = static_cast<std::size_t>(size.QuadPart);
    return mapped;
}

}  // namespace platform
