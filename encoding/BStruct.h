#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/Stream.h"

namespace bsp {

// The fixed binary value used for UTF-16 data: written whole, 8200 bytes.
struct BlobValue {
    uint32_t type;
    uint32_t length;  // meaningful bytes in `data`; the rest is zero
    uint8_t data[8192];
};
static_assert(sizeof(BlobValue) == 8200, "BlobValue is an 8200-byte wire record");

class BStruct;

// A handle on one value inside a BStruct's buffer; valid while that buffer
// lives and the BStruct is not re-attached.
class BField {
public:
    BField() = default;

    bool SetString(std::string_view text);
    bool SetBytes(const void* data, uint32_t n);
    std::string ToString() const;

    const uint8_t* Data() const { return data; }
    uint16_t Length() const { return length; }

private:
    friend class BStruct;
    BField(uint8_t* data_, uint16_t length_, BStruct* owner_)
        : data(data_), length(length_), owner(owner_) {}

    bool Write(const void* value, uint32_t n);

    uint8_t* data = nullptr;
    uint16_t length = 0;
    BStruct* owner = nullptr;
};

// A flat set of named byte-string values encoded as length-prefixed pairs in a
// buffer the caller owns. Write mode appends key, value, key, value...; read
// mode indexes a received body without copying it.
class BStruct {
public:
    // Longest key a reader accepts.
    static constexpr uint32_t kMaxKeyLength = 256;

    BStruct() = default;
    virtual ~BStruct() = default;
    BStruct(const BStruct&) = delete;
    BStruct& operator=(const BStruct&) = delete;

    void SetBuffer(uint8_t* buffer, uint32_t capacity);
    bool Parse(const uint8_t* buffer, uint32_t length);
    BField operator[](std::string_view key);
    size_t Size() const { return index.Size(); }

    // Bytes written so far in write mode.
    uint32_t WrittenLength() const { return stream.Position(); }

private:
    friend class BField;

    // Key to the position of its value's length field, as a flat table: a
    // message has a handful of keys, so a scan beats a tree and the keys are
    // views of the buffer rather than strings of their own. The first entries
    // live in the table itself; only a larger body allocates.
    class Index {
    public:
        struct Entry {
            const uint8_t* key;
            uint32_t keyLength;
            uint8_t* position;
        };
        void Clear();
        size_t Size() const { return count; }
        // Null when the key is not in the table.
        const Entry* Find(std::string_view key) const;
        // Raises std::bad_alloc when a larger table cannot be allocated.
        void Add(const uint8_t* key, uint32_t keyLength, uint8_t* position);

    private:
        static constexpr size_t kInline = 8;
        Entry inlineEntries[kInline];  // the first `count` are in use
        std::vector<Entry> moreEntries;
        size_t count = 0;
    };

    enum Mode : uint32_t { kNone = 0, kWrite = 1, kRead = 2 };

    BField Found(uint8_t* position);
    BField Append(std::string_view key);
    bool ParsePair();
    // Whether `field` is the value slot of the key appended last.
    bool IsPendingValue(const BField& field) const;

    Stream stream;
    BField nullField;
    // Positions are null for an empty value read from a body.
    Index index;
    bool expectingKey = true;
    uint32_t mode = kNone;
};

}  // namespace bsp
