#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "encoding/AlignedBuffer.h"
#include "encoding/BStruct.h"
#include "encoding/IpcHead.h"

// Builds plain messages (header + key/value body). One builder per sending
// client; the body buffer is kept between messages and only ever grows.
class CSerialize {
public:
    CSerialize() = default;
    CSerialize(const CSerialize&) = delete;
    CSerialize& operator=(const CSerialize&) = delete;

    // False, with the message left as the header alone, when a pair cannot be
    // encoded (an empty key, a key or a value beyond 16 bits) or memory ran
    // out. A text value counts up to its first zero byte.
    bool Encode(const IpcHead& head, const std::map<std::string, std::string>& map);
    bool Encode(const IpcHead& head, const std::map<std::string, bsp::BlobValue>& map);

    uint32_t GetLength() const { return totalLength; }
    // A new array of GetLength() bytes; null only when memory ran out.
    std::unique_ptr<uint8_t[]> Build();

private:
    bool Reserve(size_t needed);
    // Leaves the header alone as the message and returns false.
    bool Fail();
    void Finish(uint32_t written);
    // Shared by both map kinds: `valueSize` bounds a value's encoded size,
    // `put` writes one value through its field and says whether it did.
    template <typename Map, typename SizeOf, typename Put>
    bool EncodeMap(const IpcHead& head, const Map& map, SizeOf valueSize, Put put);

    IpcHead head;
    AlignedBytes body;
    size_t bodyCapacity = 0;
    uint32_t bodyLength = 0;
    uint32_t totalLength = kHeadSize;
    bool encoded = false;
};
