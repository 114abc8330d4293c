#include "encoding/BStruct.h"

#include <cstring>

namespace bsp {

namespace {

constexpr uint32_t kMaxValueLength = 0xFFFF;

uint32_t TextLength(const std::string& text) {
    const size_t zero = text.find('\0');
    const size_t n = zero == std::string::npos ? text.size() : zero;
    // Anything beyond 16 bits is refused by the writer; keep it recognisable.
    return n > kMaxValueLength ? kMaxValueLength + 1 : static_cast<uint32_t>(n);
}

}  // namespace

// ---- BField ----

bool BField::SetString(const std::string& text) { return Write(text.data(), TextLength(text)); }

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

// ---- BStruct ----

void BStruct::SetBuffer(uint8_t* buffer, uint32_t capacity) {
    index.clear();
    if (buffer == nullptr || capacity == 0) return;
    stream.Init(buffer, capacity);
    mode = kWrite;
}

BField BStruct::operator[](const std::string& key) {
    if (mode == kNone || key.empty()) return nullField;
    auto found = index.find(key);
    if (found != index.end()) return Found(found->second);
    if (mode != kWrite || !expectingKey) return nullField;
    return Append(key);
}

BField BStruct::Found(uint8_t* position) {
    uint16_t length = 0;
    const bool readable = mode == kRead || (mode == kWrite && expectingKey);
    if (readable && position != nullptr) length = LoadU16(position);
    return BField(length > 0 ? position + 2 : position, length, this);
}

BField BStruct::Append(const std::string& key) {
    if (key.size() > kMaxValueLength || key.size() + 2 > stream.Remaining()) return nullField;
    // Index first: if the entry cannot be allocated, nothing has been written.
    uint8_t* lengthField = stream.Cursor() + 2 + key.size();
    index.emplace(key, lengthField);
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
    index.clear();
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

    uint8_t* position = nullptr;
    // With fewer than two bytes left there is no length field: an empty value.
    if (stream.Remaining() >= 2) {
        const uint16_t lengthField = LoadU16(stream.Cursor());
        uint16_t valueLength = 0;
        const uint8_t* value = stream.ReadBytesRef(&valueLength);
        if (value == nullptr && lengthField != 0) return false;
        if (value != nullptr) position = const_cast<uint8_t*>(value) - 2;
    }

    const void* zero = std::memchr(keyBytes, 0, keyLength);
    const size_t cut = zero == nullptr ? keyLength : static_cast<const uint8_t*>(zero) - keyBytes;
    std::string key(reinterpret_cast<const char*>(keyBytes), cut);
    return index.emplace(std::move(key), position).second;
}

}  // namespace bsp
