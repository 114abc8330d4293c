#include "encoding/CSerialize.h"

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

// Whether the length fields can carry the pair: a key of 1 to 65535 bytes, a
// value of at most 65535 once cut at its first zero byte.
bool Encodable(const std::string& key, size_t valueLength) {
    return !key.empty() && key.size() <= kMaxFieldLength && valueLength <= kMaxFieldLength;
}

}  // namespace

template <typename Map, typename SizeOf, typename Put>
bool CSerialize::EncodeMap(const IpcHead& head_, const Map& map, SizeOf valueSize, Put put) {
    // Every pair is checked before anything is written: a message that lacks
    // one of its pairs would still look whole to the service, so it fails whole
    // and the builder holds only the header.
    head = head_;
    uint64_t needed = 0;
    for (const auto& pair : map) {
        const size_t valueLength = valueSize(pair.second);
        if (!Encodable(pair.first, valueLength)) return Fail();
        needed += pair.first.size() + valueLength + kPairOverhead;
        if (needed > kMaxBodyLength) return Fail();
    }
    // `valueSize` is never below what the writer puts down, so the room suffices.
    if (!Reserve(static_cast<size_t>(needed))) return Fail();

    bsp::BStruct bstruct;
    bstruct.SetBuffer(body.get(), static_cast<uint32_t>(needed));
    try {
        for (const auto& pair : map) {
            bsp::BField field = bstruct[pair.first];
            if (!put(field, pair.second)) return Fail();
        }
    } catch (const std::bad_alloc&) {
        return Fail();
    }
    Finish(bstruct.WrittenLength());
    return true;
}

bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, std::string>& map) {
    return EncodeMap(
        head_, map, [](const std::string& value) { return EncodedTextLength(value); },
        [](bsp::BField& field, const std::string& value) { return field.SetString(value); });
}

bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, bsp::BlobValue>& map) {
    return EncodeMap(
        head_, map, [](const bsp::BlobValue&) { return sizeof(bsp::BlobValue); },
        [](bsp::BField& field, const bsp::BlobValue& value) {
            return field.SetBytes(&value, sizeof(value));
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

bool CSerialize::Fail() {
    Finish(0);
    return false;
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
