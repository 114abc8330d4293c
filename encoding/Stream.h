#pragma once
#include <cstdint>

namespace bsp {

// A bounded cursor over caller-owned bytes. Lengths on the wire are 16-bit
// little-endian; nothing is ever written or read past `capacity`.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;

    void Init(uint8_t* buffer, uint32_t capacity);

    bool WriteU16(uint16_t value);
    // Writes n as a 16-bit length, then the n bytes. A length that does not fit
    // 16 bits, or a pair that does not fit the buffer, writes nothing.
    bool WriteBytes(const void* source, uint32_t n);

    bool ReadU16(uint16_t* value);
    // `room` holds the room in `destination` on entry and the bytes copied on
    // success (0 on failure).
    bool ReadBytes(uint8_t* destination, uint32_t* room);
    // Points at the next length-prefixed value without copying it; null with
    // *length 0 when it cannot be read.
    const uint8_t* ReadBytesRef(uint16_t* length);

    bool AtEnd() const { return position == capacity; }
    uint32_t Position() const { return position; }
    uint32_t Remaining() const { return capacity - position; }
    uint8_t* Buffer() const { return buffer; }
    uint8_t* Cursor() const { return buffer + position; }

private:
    // Reads the next length field as the signed number the reader expects;
    // false when fewer than two bytes are left.
    bool ReadSignedLength(int32_t* length);

    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t position = 0;
};

// Little-endian 16-bit load and store, independent of the host's alignment.
inline uint16_t LoadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline void StoreU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace bsp
