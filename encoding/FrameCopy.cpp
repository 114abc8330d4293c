/*
 * Chooses between one memcpy and a run of 2048-byte ones, by the size and by how the two addresses
 * lie modulo 4096.
 */
#include "encoding/FrameCopy.h"

#include <cstdint>
#include <cstring>

namespace {

// At or below glibc's smallest `rep movsb` threshold.
constexpr size_t kPiece = 2048;
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kSlowDistance = 64;

bool SlowPlacement(const void* destination, const void* source) {
    // The subtraction may wrap, but 4096 divides the unsigned range, so the remainder holds: a
    // destination 4090 bytes below the source gives 6, a slow placement.
    const uintptr_t distance =
        (reinterpret_cast<uintptr_t>(destination) - reinterpret_cast<uintptr_t>(source)) % kPage;
    return distance != 0 && distance < kSlowDistance;
}

}  // namespace

void CopyFrameBytes(void* destination, const void* source, size_t n) {
    if (n <= kPiece || !SlowPlacement(destination, source)) {
        if (n > 0) std::memcpy(destination, source, n);
        return;
    }
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    for (size_t done = 0; done < n; done += kPiece) {
        // For n = 5000 the pieces are 2048, 2048 and 904.
        const size_t piece = n - done < kPiece ? n - done : kPiece;
        std::memcpy(to + done, from + done, piece);
    }
}
