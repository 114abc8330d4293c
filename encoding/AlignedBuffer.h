#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Heap bytes at cache-line alignment. Frame-sized copies between buffers whose
// addresses differ by a few bytes modulo 4096 run many times slower, so every
// 32 KiB work area starts on a 64-byte boundary.
constexpr size_t kWorkAlignment = 64;

struct AlignedDelete {
    void operator()(uint8_t* bytes) const {
        ::operator delete[](bytes, std::align_val_t(kWorkAlignment));
    }
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedDelete>;

// Raises std::bad_alloc like new[].
inline AlignedBytes MakeAlignedBytes(size_t size) {
    void* raw = ::operator new[](size == 0 ? 1 : size, std::align_val_t(kWorkAlignment));
    return AlignedBytes(static_cast<uint8_t*>(raw));
}
