#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/AlignedBuffer.h"
#include "encoding/BStruct.h"
#include "encoding/IpcHead.h"

// One pair of a body to encode, as views of the caller's bytes.
struct TextPair {
    std::string_view key;
    std::string_view value;  // counts up to its first zero byte
};
struct BlobPair {
    std::string_view key;
    const bsp::BlobValue* value;
};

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
    // The same from pairs the caller lists in the body's order: ascending
    // byte-wise by key, each key once. Pairs out of that order fail like a
    // pair that cannot be encoded: the wire order is not left to chance.
    bool Encode(const IpcHead& head, std::initializer_list<TextPair> pairs);
    bool Encode(const IpcHead& head, const TextPair* pairs, size_t count);
    bool Encode(const IpcHead& head, const BlobPair* pairs, size_t count);

    // Writes the whole message (header and body) straight into `out`, which
    // has `room` bytes, leaving this builder as it was: the message's length,
    // or 0 (nothing usable written) when a pair cannot be encoded, the pairs
    // are out of order, or the message does not fit (a text counted up to its
    // first zero byte).
    static uint32_t EncodeInto(uint8_t* out, uint32_t room, const IpcHead& messageHead,
                               const TextPair* pairs, size_t count);
    static uint32_t EncodeInto(uint8_t* out, uint32_t room, const IpcHead& messageHead,
                               const BlobPair* pairs, size_t count);

    // The body of the last message (GetLength() - 60 bytes of it).
    const uint8_t* Body() const { return body.get(); }

    uint32_t GetLength() const { return totalLength; }
    // A new array of GetLength() bytes; null only when memory ran out.
    std::unique_ptr<uint8_t[]> Build();

private:
    bool Reserve(size_t needed);
    // Leaves the header alone as the message and returns false.
    bool Fail();
    void Finish(uint32_t written);
    // Shared by every pair kind: `valueSize` bounds a value's encoded size,
    // `put` writes one value through its field and says whether it did.
    template <typename Pair, typename SizeOf, typename Put>
    bool EncodePairs(const IpcHead& head, const Pair* pairs, size_t count, SizeOf valueSize,
                     Put put);

    IpcHead head;
    AlignedBytes body;
    size_t bodyCapacity = 0;
    uint32_t bodyLength = 0;
    uint32_t totalLength = kHeadSize;
    bool encoded = false;
};
