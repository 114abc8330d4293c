// FindDerElement over arbitrary bytes: the first byte picks the wanted tag,
// the rest is the area. The area is a copy of its exact size, so that the
// sanitizer sees any read beyond it; a found element must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "trust/TimeStamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t wanted = data[0] & 0x3F;
    std::vector<uint8_t> area(data + 1, data + size);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (FindDerElement(wanted, area.data(), static_cast<uint32_t>(area.size()), &offset, &length)) {
        if (offset > area.size() || length > area.size() - offset) std::abort();
    }
    return 0;
}
