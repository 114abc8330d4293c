#include "encoding/CSerialize.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "encoding/FrameCopy.h"

namespace {

constexpr size_t kPairOverhead = 4;  // two 16-bit length fields
constexpr size_t kMaxFieldLength = 0xFFFF;
// The total length, header included, must fit the header's 32-bit field.
constexpr size_t kMaxBodyLength = std::numeric_limits<uint32_t>::max() - kHeadSize;

// The bytes a text value occupies once cut at its first zero byte. Only
// texts longer than a length field can hold are scanned here; the writer
// scans the others itself.
size_t EncodedTextLength(const std::string& text) {
    if (text.size() <= kMaxFieldLength) return text.size();
    const size_t zero = text.find('\0');
    return zero == std::string::npos ? text.size() : zero;
}

}  // namespace

template <typename Map, typename SizeOf, typename Put>
bool CSerialize::EncodeMap(const IpcHead& head_, const Map& map, SizeOf valueSize, Put put) {
    // `valueSize` is never below what the writer puts down, so the room suffices.
    head = head_;
    size_t needed = 0;
    for (const auto& pair : map)
        needed += pair.first.size() + valueSize(pair.second) + kPairOverhead;
    if (!Reserve(needed)) {
        Finish(0);
        return false;
    }

    bsp::BStruct bstruct;
    const size_t capacity = std::min<size_t>(bodyCapacity, kMaxBodyLength);
    bstruct.SetBuffer(body.get(), static_cast<uint32_t>(capacity));
    bool complete = true;
    try {
        for (const auto& pair : map) {
            // A pair that cannot be represented is dropped whole: a key written
            // without its value would swallow every later pair.
            if (pair.first.size() > kMaxFieldLength || valueSize(pair.second) > kMaxFieldLength)
                continue;
            bsp::BField field = bstruct[pair.first];
            put(field, pair.second);
        }
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    Finish(bstruct.WrittenLength());
    return complete;
}

bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, std::string>& map) {
    return EncodeMap(
        head_, map, [](const std::string& value) { return EncodedTextLength(value); },
        [](bsp::BField& field, const std::string& value) { field.SetString(value); });
}

bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, bsp::BlobValue>& map) {
    return EncodeMap(
        head_, map, [](const bsp::BlobValue&) { return sizeof(bsp::BlobValue); },
        [](bsp::BField& field, const bsp::BlobValue& value) {
            field.SetBytes(&value, sizeof(value));
        });
}

bool CSerialize::Reserve(size_t needed) {
    if (body && needed <= bodyCapacity) return true;
    body.reset();
    bodyCapacity = 0;
    try {
        body = MakeAlignedBytes(needed);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bodyCapacity = needed;
    return true;
}

void CSerialize::Finish(uint32_t written) {
    bodyLength = written;
    totalLength = kHeadSize + bodyLength;
    head.length = totalLength;
    encoded = true;
}

std::unique_ptr<uint8_t[]> CSerialize::Build() {
    if (!encoded) Encode(head, std::map<std::string, std::string>());
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[totalLength]);
    if (!message) return message;
    std::memcpy(message.get(), &head, kHeadSize);
    CopyFrameBytes(message.get() + kHeadSize, body.get(), bodyLength);
    return message;
}
