#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/posix/FileDescriptor.h"

namespace platform {

void MappedFile::Release() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

MappedFile MappedFile::Map(const std::string& path, int* error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat facts {};
    if (!fd.IsOpen() || fstat(fd.Get(), &facts) != 0) {
        *error = errno;
        return MappedFile();
    }
    if (!S_ISREG(facts.st_mode)) {
        *error = EINVAL;
        return MappedFile();
    }
    MappedFile mapped;
    mapped.open_ = true;
    if (facts.st_size == 0) return mapped;
    // On a 32-bit build a file past the address space would map only the
    // size's low bits: refused, as it could not be mapped whole.
    if (static_cast<uint64_t>(facts.st_size) > std::numeric_limits<std::size_t>::max()) {
        *error = EFBIG;
        return MappedFile();
    }
    const auto size = static_cast<std::size_t>(facts.st_size);
    // Populated at once: the whole file is read in any case, and one call
    // fills the page tables cheaper than a fault per page.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.Get(), 0);
    if (data == MAP_FAILED) {
        *error = errno;
        return MappedFile();
    }
    mapped.data_ = data;
    mapped.size_ = size;
    return mapped;
}

}  // namespace platform
