#include "encoding/BStruct.h"

#include <cstring>

namespace bsp {

namespace {

constexpr uint32_t kMaxValueLength = 0xFFFF;

uint32_t TextLength(std::string_view text) {
    const size_t zero = text.find('\0');
    const size_t n = zero == std::string_view::npos ? text.size() : zero;
    // Anything beyond 16 bits is refused by the writer; keep it recognisable.
    return n > kMaxValueLength ? kMaxValueLength + 1 : static_cast<uint32_t>(n);
}

}  // namespace

// ---- BField ----

bool BField::SetString(std::string_view text) { return Write(text.data(), TextLength(text)); }

bool BField::SetBytes(const void* value, uint32_t n) {
    if (value == nullptr || n == 0) return false;
    return Write(value, n);
}

std::string BField::ToString() const {
    if (data == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(data), length);
}

bool BField::Write(const void* value, uint32_t n) {
    if (data == nullptr || owner == nullptr || n > kMaxValueLength) return false;
    // A parsed body is the caller's read-only buffer.
    if (owner->mode != BStruct::kWrite) return false;
    const uint8_t* begin = owner->stream.Buffer();
    if (length > 0) {
        // Only an in-place overwrite of the same length keeps the layout intact.
        if (n != length) return false;
        if (data < begin || data + length > owner->stream.Cursor()) return false;
        std::memmove(data, value, n);
        return true;
    }
    // A zero-length field may only fill the slot right after the key just
    // appended; anywhere else the value would land after some other key.
    if (!owner->IsPendingValue(*this)) return false;
    if (!owner->stream.WriteBytes(value, n)) return false;
    length = static_cast<uint16_t>(n);
    owner->expectingKey = true;
    return true;
}

// ---- BStruct::Index ----

void BStruct::Index::Clear() {
    count = 0;
    moreEntries.clear();
}

const BStruct::Index::Entry* BStruct::Index::Find(std::string_view key) const {
    auto matches = [&key](const Entry& entry) {
        return entry.keyLength == key.size() && std::memcmp(entry.key, key.data(), key.size()) == 0;
    };
    const size_t inlined = count < kInline ? count : kInline;
    for (size_t i = 0; i < inlined; ++i) {
        if (matches(inlineEntries[i])) return &inlineEntries[i];
    }
    for (const Entry& entry : moreEntries) {
        if (matches(entry)) return &entry;
    }
    return nullptr;
}

void BStruct::Index::Add(const uint8_t* key, uint32_t keyLength, uint8_t* position) {
    const Entry entry{key, keyLength, position};
    if (count < kInline)
        inlineEntries[count] = entry;
    else
        moreEntries.push_back(entry);
    ++count;
}

// ---- BStruct ----

void BStruct::SetBuffer(uint8_t* buffer, uint32_t capacity) {
    index.Clear();
    if (buffer == nullptr || capacity == 0) return;
    stream.Init(buffer, capacity);
    mode = kWrite;
}

BField BStruct::operator[](std::string_view key) {
    if (mode == kNone || key.empty()) return nullField;
    if (const Index::Entry* found = index.Find(key)) return Found(found->position);
    if (mode != kWrite || !expectingKey) return nullField;
    return Append(key);
}

BField BStruct::Found(uint8_t* position) {
    uint16_t length = 0;
    const bool readable = mode == kRead || (mode == kWrite && expectingKey);
    if (readable && position != nullptr) length = LoadU16(position);
    return BField(length > 0 ? position + 2 : position, length, this);
}

BField BStruct::Append(std::string_view key) {
    if (key.size() > kMaxValueLength || key.size() + 2 > stream.Remaining()) return nullField;
    // Index first: if the entry cannot be allocated, nothing has been written.
    // The entry's key is the copy the buffer is about to hold.
    uint8_t* keyInBuffer = stream.Cursor() + 2;
    uint8_t* lengthField = keyInBuffer + key.size();
    index.Add(keyInBuffer, static_cast<uint32_t>(key.size()), lengthField);
    stream.WriteBytes(key.data(), static_cast<uint32_t>(key.size()));
    expectingKey = false;
    return BField(lengthField + 2, 0, this);
}

bool BStruct::IsPendingValue(const BField& field) const {
    if (mode != kWrite || expectingKey) return false;
    const uint8_t* slot = stream.Cursor();
    return field.data == slot || field.data == slot + 2;
}

bool BStruct::Parse(const uint8_t* buffer, uint32_t length) {
    index.Clear();
    if (buffer == nullptr) return false;
    // Read mode never writes through the buffer (BField refuses it).
    stream.Init(const_cast<uint8_t*>(buffer), length);
    mode = kRead;
    while (!stream.AtEnd()) {
        if (!ParsePair()) return false;
    }
    return true;
}

bool BStruct::ParsePair() {
    uint8_t keyBytes[kMaxKeyLength];
    uint32_t keyLength = sizeof(keyBytes);
    if (!stream.ReadBytes(keyBytes, &keyLength)) return false;
    // The index keeps a view of the key where it lies in the body.
    const uint8_t* keyInBody = stream.Cursor() - keyLength;

    uint8_t* position = nullptr;
    // With fewer than two bytes left there is no length field: an empty value.
    if (stream.Remaining() >= 2) {
        const uint16_t lengthField = LoadU16(stream.Cursor());
        uint16_t valueLength = 0;
        const uint8_t* value = stream.ReadBytesRef(&valueLength);
        if (value == nullptr && lengthField != 0) return false;
        if (value != nullptr) position = const_cast<uint8_t*>(value) - 2;
    }

    const void* zero = std::memchr(keyInBody, 0, keyLength);
    const auto cut = static_cast<uint32_t>(
        zero == nullptr ? keyLength : static_cast<const uint8_t*>(zero) - keyInBody);
    const std::string_view key(reinterpret_cast<const char*>(keyInBody), cut);
    // A repeated key ends the body; the pairs before it stay.
    if (index.Find(key) != nullptr) return false;
    index.Add(keyInBody, cut, position);
    return true;
}

}  // namespace bsp
