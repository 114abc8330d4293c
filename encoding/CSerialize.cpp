#include "encoding/CSerialize.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "encoding/FrameCopy.h"

namespace {

constexpr size_t kPairOverhead = 4;  // two 16-bit length fields
constexpr size_t kMaxFieldLength = 0xFFFF;
// The total length, header included, must fit the header's 32-bit field.
constexpr size_t kMaxBodyLength = std::numeric_limits<uint32_t>::max() - kHeadSize;

// The bytes a text value occupies once cut at its first zero byte. Only
// texts longer than a length field can hold are scanned here; the writer
// scans the others itself.
size_t EncodedTextLength(std::string_view text) {
    if (text.size() <= kMaxFieldLength) return text.size();
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text.size() : zero;
}

// Whether the length fields can carry the pair: a key of 1 to 65535 bytes, a
// value of at most 65535 once cut at its first zero byte.
bool Encodable(std::string_view key, size_t valueLength) {
    return !key.empty() && key.size() <= kMaxFieldLength && valueLength <= kMaxFieldLength;
}

// Keys compared as unsigned bytes, as an ordered map of them sorts.
bool Ascending(std::string_view before, std::string_view after) { return before < after; }

// Every pair is checked before anything is written: a message that lacks one
// of its pairs would still look whole to the service, so it fails whole.
// `valueSize` bounds a value's encoded size; false when a pair cannot be
// encoded, the keys are out of order, or the body would be too long.
template <typename Pair, typename SizeOf>
bool MeasureBody(const Pair* pairs, size_t count, SizeOf valueSize, uint64_t* needed) {
    *needed = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t valueLength = valueSize(pairs[i].value);
        if (!Encodable(pairs[i].key, valueLength)) return false;
        if (i > 0 && !Ascending(pairs[i - 1].key, pairs[i].key)) return false;
        *needed += pairs[i].key.size() + valueLength + kPairOverhead;
        if (*needed > kMaxBodyLength) return false;
    }
    return true;
}

// Writes the pairs into `target`, which has the room MeasureBody gave; `put`
// writes one value through its field and says whether it did.
template <typename Pair, typename Put>
bool WriteBody(uint8_t* target, uint64_t room, const Pair* pairs, size_t count, Put put,
               uint32_t* written) {
    bsp::BStruct bstruct;
    bstruct.SetBuffer(target, static_cast<uint32_t>(room));
    try {
        for (size_t i = 0; i < count; ++i) {
            bsp::BField field = bstruct[pairs[i].key];
            if (!put(field, pairs[i].value)) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    *written = bstruct.WrittenLength();
    return true;
}

size_t TextSize(std::string_view value) { return EncodedTextLength(value); }
// Exact, for a buffer whose room is fixed: a text cut at a zero byte needs
// only the room of what is written.
size_t CutTextSize(std::string_view value) {
    const size_t zero = value.find('\0');
    return zero == std::string_view::npos ? value.size() : zero;
}
bool PutText(bsp::BField& field, std::string_view value) { return field.SetString(value); }
size_t BlobSize(const bsp::BlobValue* value) {
    return value == nullptr ? 0 : sizeof(bsp::BlobValue);
}
bool PutBlob(bsp::BField& field, const bsp::BlobValue* value) {
    return field.SetBytes(value, sizeof(*value));
}

}  // namespace

template <typename Pair, typename SizeOf, typename Put>
bool CSerialize::EncodePairs(const IpcHead& head_, const Pair* pairs, size_t count,
                             SizeOf valueSize, Put put) {
    // On failure the builder holds only the header.
    head = head_;
    uint64_t needed = 0;
    if (!MeasureBody(pairs, count, valueSize, &needed)) return Fail();
    // `valueSize` is never below what the writer puts down, so the room suffices.
    if (!Reserve(static_cast<size_t>(needed))) return Fail();
    uint32_t written = 0;
    if (!WriteBody(body.get(), needed, pairs, count, put, &written)) return Fail();
    Finish(written);
    return true;
}

namespace {

// The header with its length, copied as it is and the length then written in
// place: a copy made first and changed would be read back before its store
// has landed, which stalls the processor on every message.
uint32_t PutHead(uint8_t* out, const IpcHead& head, uint32_t length) {
    std::memcpy(out, &head, kHeadSize);
    std::memcpy(out + offsetof(IpcHead, length), &length, sizeof(length));
    return length;
}

template <typename Pair, typename SizeOf, typename Put>
uint32_t EncodeMessageInto(uint8_t* out, uint32_t room, const IpcHead& messageHead,
                           const Pair* pairs, size_t count, SizeOf valueSize, Put put) {
    uint64_t needed = 0;
    if (out == nullptr || !MeasureBody(pairs, count, valueSize, &needed)) return 0;
    if (needed + kHeadSize > room) return 0;
    uint32_t written = 0;
    if (!WriteBody(out + kHeadSize, needed, pairs, count, put, &written)) return 0;
    return PutHead(out, messageHead, kHeadSize + written);
}

// Beyond this a copy may take glibc's block copy, which FrameCopy.h avoids.
constexpr size_t kLongText = 1024;

// Copies `value` up to its first zero byte to `target`, which has room for
// all of it: one scan for the zero, then one copy of what comes before it
// (memccpy is no single pass either: it does the same two, through one more
// call). The length copied.
size_t CopyTextUpToZero(uint8_t* target, std::string_view value) {
    if (value.empty()) return 0;
    const void* zero = std::memchr(value.data(), '\0', value.size());
    const size_t n =
        zero == nullptr ? value.size() : size_t(static_cast<const char*>(zero) - value.data());
    if (n > kLongText)
        CopyFrameBytes(target, value.data(), n);
    else
        std::memcpy(target, value.data(), n);
    return n;
}

// Writes one pair at `cursor`, which FitsUncut has found room for; the
// bytes it took.
size_t PutTextPair(uint8_t* cursor, const TextPair& pair) {
    const size_t keyLength = pair.key.size();
    bsp::StoreU16(cursor, static_cast<uint16_t>(keyLength));
    std::memcpy(cursor + 2, pair.key.data(), keyLength);
    uint8_t* valueField = cursor + 2 + keyLength;
    const size_t valueLength = CopyTextUpToZero(valueField + 2, pair.value);
    bsp::StoreU16(valueField, static_cast<uint16_t>(valueLength));
    return keyLength + valueLength + kPairOverhead;
}

// Whether the pairs fit `bodyRoom` whatever their zero bytes, judged from
// their keys and sizes alone (no value is read): keys that can be encoded,
// in order, values within a length field, the whole within the room.
bool FitsUncut(const TextPair* pairs, size_t count, size_t bodyRoom) {
    size_t bound = 0;
    for (size_t i = 0; i < count; ++i) {
        const TextPair& pair = pairs[i];
        if (!Encodable(pair.key, pair.value.size())) return false;
        if (i > 0 && !Ascending(pairs[i - 1].key, pair.key)) return false;
        bound += pair.key.size() + pair.value.size() + kPairOverhead;
        if (bound > bodyRoom) return false;
    }
    return true;
}

}  // namespace

// Pairs that fit uncut (a record in the module's buffer) are written as they
// are measured, each value read once; the others are measured first, so
// that a message which does not fit writes nothing. Both give the same bytes.
uint32_t CSerialize::EncodeInto(uint8_t* out, uint32_t room, const IpcHead& messageHead,
                                const TextPair* pairs, size_t count) {
    if (out == nullptr || room < kHeadSize) return 0;
    const size_t bodyRoom = room - kHeadSize;
    // One pair, as every record sent: the same steps with the loops unrolled.
    if (count == 1 && FitsUncut(pairs, 1, bodyRoom))
        return PutHead(out, messageHead,
                       static_cast<uint32_t>(kHeadSize + PutTextPair(out + kHeadSize, pairs[0])));
    if (!FitsUncut(pairs, count, bodyRoom))
        return EncodeMessageInto(out, room, messageHead, pairs, count, CutTextSize, PutText);
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) written += PutTextPair(out + kHeadSize + written, pairs[i]);
    return PutHead(out, messageHead, static_cast<uint32_t>(kHeadSize + written));
}

uint32_t CSerialize::EncodeInto(uint8_t* out, uint32_t room, const IpcHead& messageHead,
                                const BlobPair* pairs, size_t count) {
    return EncodeMessageInto(out, room, messageHead, pairs, count, BlobSize, PutBlob);
}

bool CSerialize::Encode(const IpcHead& head_, const TextPair* pairs, size_t count) {
    return EncodePairs(head_, pairs, count, TextSize, PutText);
}

bool CSerialize::Encode(const IpcHead& head_, std::initializer_list<TextPair> pairs) {
    return Encode(head_, pairs.begin(), pairs.size());
}

bool CSerialize::Encode(const IpcHead& head_, const BlobPair* pairs, size_t count) {
    return EncodePairs(head_, pairs, count, BlobSize, PutBlob);
}

// A map is already in the body's order; its pairs are viewed, not copied.
bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, std::string>& map) {
    std::vector<TextPair> pairs;
    try {
        pairs.reserve(map.size());
    } catch (const std::bad_alloc&) {
        head = head_;
        return Fail();
    }
    for (const auto& [key, value] : map) pairs.push_back({key, value});
    return Encode(head_, pairs.data(), pairs.size());
}

bool CSerialize::Encode(const IpcHead& head_, const std::map<std::string, bsp::BlobValue>& map) {
    std::vector<BlobPair> pairs;
    try {
        pairs.reserve(map.size());
    } catch (const std::bad_alloc&) {
        head = head_;
        return Fail();
    }
    for (const auto& [key, value] : map) pairs.push_back({key, &value});
    return Encode(head_, pairs.data(), pairs.size());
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
    if (!encoded) Encode(head, static_cast<const TextPair*>(nullptr), 0);
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[totalLength]);
    if (!message) return message;
    std::memcpy(message.get(), &head, kHeadSize);
    CopyFrameBytes(message.get() + kHeadSize, body.get(), bodyLength);
    return message;
}
