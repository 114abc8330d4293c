/*
 * Reads and writes 16-bit numbers and length-prefixed values at one cursor that moves forward
 * through the caller's buffer. Room is checked before the bytes are touched. WriteBytes takes
 * lengths up to 65535, while the value readers accept only 1 to 32767.
 */
#include "encoding/Stream.h"

#include <cstring>

#include "encoding/FrameCopy.h"

namespace bsp {

namespace {

void CopyValue(uint8_t* target, const void* source, uint32_t n) {
    const auto to = reinterpret_cast<uintptr_t>(target);
    const auto from = reinterpret_cast<uintptr_t>(source);
    // Half-open ranges: regions that merely touch do not overlap.
    const bool overlaps = from < to + n && to < from + n;
    if (overlaps)
        std::memmove(target, source, n);
    else
        CopyFrameBytes(target, source, n);
}

}  // namespace

void Stream::Init(uint8_t* buffer_, uint32_t capacity_) {
    buffer = buffer_;
    // No bytes means no room, whatever the caller claimed.
    capacity = buffer_ == nullptr ? 0 : capacity_;
    position = 0;
}

bool Stream::WriteU16(uint16_t value) {
    if (Remaining() < 2) return false;
    StoreU16(buffer + position, value);
    position += 2;
    return true;
}

bool Stream::WriteBytes(const void* source, uint32_t n) {
    if (n > 0xFFFF) return false;
    if (static_cast<uint64_t>(n) + 2 > Remaining()) return false;
    if (n > 0 && source == nullptr) return false;
    // Cannot fail, as the check above counted these two bytes.
    WriteU16(static_cast<uint16_t>(n));
    // A value built in place therefore starts at Cursor() + 2, as seen before the call.
    uint8_t* target = buffer + position;
    // The caller may have built the value in place already.
    if (n > 0 && source != target) CopyValue(target, source, n);
    position += n;
    return true;
}

bool Stream::ReadU16(uint16_t* value) {
    if (value == nullptr || Remaining() < 2) return false;
    *value = LoadU16(buffer + position);
    position += 2;
    return true;
}

bool Stream::ReadSignedLength(int32_t* length) {
    uint16_t raw = 0;
    // The sign comes from the top bit: a written length of 40000 reads back as -25536, which both
    // callers refuse.
    if (!ReadU16(&raw)) return false;
    *length = static_cast<int16_t>(raw);
    return true;
}

bool Stream::ReadBytes(uint8_t* destination, uint32_t* room) {
    if (room == nullptr) return false;
    const uint32_t available = *room;
    *room = 0;
    if (destination == nullptr || available == 0) return false;
    int32_t length = 0;
    if (!ReadSignedLength(&length)) return false;
    // An empty value fails too, yet its length field stays consumed, so the cursor then stands on
    // the next field.
    if (length <= 0) return false;
    const auto n = static_cast<uint32_t>(length);
    if (n > available || n > Remaining()) return false;
    std::memcpy(destination, buffer + position, n);
    position += n;
    *room = n;
    return true;
}

const uint8_t* Stream::ReadBytesRef(uint16_t* length) {
    if (length == nullptr) return nullptr;
    *length = 0;
    int32_t signedLength = 0;
    if (!ReadSignedLength(&signedLength)) return nullptr;
    if (signedLength <= 0) return nullptr;
    const auto n = static_cast<uint32_t>(signedLength);
    if (n > Remaining()) return nullptr;
    // Points into the caller's buffer, so it is good only while those bytes stay alive and
    // unchanged.
    const uint8_t* value = buffer + position;
    position += n;
    *length = static_cast<uint16_t>(n);
    return value;
}

}  // namespace bsp
