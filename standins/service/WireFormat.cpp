/*
 * Builds and reads the byte format of the service's messages. EncodeBody packs key and value
 * pairs, EncodeMessage puts a header with the total length before them, and Seal encrypts the
 * result into a frame; Open and DecodeMessage go the other way and return false for input that
 * does not fit. Numbers are stored with the low byte first. Hex and Quoted make bytes readable in
 * logs.
 */
#include "standins/service/WireFormat.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace standin {
namespace {

// Shifting makes the result independent of the machine's byte order: 0x01020304 gives 04 03 02 01.
void PutU32(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutU16(std::string* out, uint16_t value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>(value >> 8));
}

// The caller checks that four bytes are there. The cast keeps a byte of 0x80 or more from being
// sign-extended.
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t GetU16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

// ASCII capitals count as lower case, so "AB" and "ab" give one token: 97 * 33 + 98 = 3299, stored
// as e3 0c 00 00. Bytes from 0x80 up count as negative whether or not the platform's char is
// signed.
std::string NameToken(const std::string& name) {
    uint32_t hash = 0;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash =
            hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    std::string token;
    PutU32(&token, hash);
    return token;
}

// Sorting its own copy makes the bytes independent of the caller's order. The pair ID=a7 becomes
// 02 00 49 44 02 00 61 37.
std::string EncodeBody(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string body;
    for (const Pair& pair : pairs) {
        PutU16(&body, static_cast<uint16_t>(pair.first.size()));
        body += pair.first;
        PutU16(&body, static_cast<uint16_t>(pair.second.size()));
        body += pair.second;
    }
    return body;
}

std::string EncodeMessage(uint32_t type, uint32_t result, const std::string& body) {
    std::string message;
    PutU32(&message, 1);  // version
    PutU32(&message, type);
    PutU32(&message, 1);  // flag
    PutU32(&message, result);
    PutU32(&message, 0);  // reserved
    // The six fields and the 36 zero bytes make 60, which kHeaderSize has to equal for this length
    // to be right.
    PutU32(&message, static_cast<uint32_t>(kHeaderSize + body.size()));
    message.append(36, '\0');  // spare and padding
    return message + body;
}

bool DecodeMessage(const std::string& message, Header* header, std::vector<Pair>* pairs,
                   std::string* error) {
    pairs->clear();
    if (message.size() < kHeaderSize) {
        *error = "shorter than a header";
        return false;
    }
    // Listed in the order in which EncodeMessage writes them, as field i is read at offset 4 * i.
    uint32_t* fields[] = {&header->version, &header->type,     &header->flag,
                          &header->result,  &header->reserved, &header->length};
    for (size_t i = 0; i < 6; ++i) *fields[i] = GetU32(message, 4 * i);
    if (header->length < kHeaderSize || header->length > message.size()) {
        *error = "length field " + std::to_string(header->length) + " does not fit " +
                 std::to_string(message.size()) + " bytes";
        return false;
    }
    size_t at = kHeaderSize;
    // Bytes after the stated length are ignored, so a padded message still decodes.
    const size_t end = header->length;
    while (at < end) {
        if (end - at < 2) return *error = "truncated key length", false;
        size_t keyLength = GetU16(message, at);
        // At least two bytes are left here, so the subtraction cannot wrap: with 5 left, a key
        // length of 4 fails against 3.
        if (keyLength == 0 || keyLength > 256 || end - at - 2 < keyLength)
            return *error = "bad key length " + std::to_string(keyLength), false;
        std::string key = message.substr(at + 2, keyLength);
        at += 2 + keyLength;
        if (end - at < 2) return *error = "truncated value length", false;
        size_t valueLength = GetU16(message, at);
        if (end - at - 2 < valueLength)
            return *error = "value of " + std::to_string(valueLength) + " bytes runs past the end",
                   false;
        pairs->emplace_back(key, message.substr(at + 2, valueLength));
        at += 2 + valueLength;
    }
    return true;
}

std::string Seal(const std::string& token, const std::string& plain,
                 const platform::SealSettings& settings) {
    std::string frame(8 + plain.size() + crypto_aead_chacha20poly1305_ABYTES, '\0');
    auto* out = reinterpret_cast<unsigned char*>(&frame[0]);
    // The 8-byte prefix is filled before encrypting because it is the additional data: a change to
    // it makes Open fail. A plain text of 100 bytes gives a frame of 8 + 100 + 16 = 124.
    std::memcpy(out, token.data(), std::min<size_t>(4, token.size()));
    out[4] = 1;
    out[5] = 1;
    randombytes_buf(out + 6, 2);
    unsigned long long cipherLength = 0;
    crypto_aead_chacha20poly1305_encrypt(
        out + 8, &cipherLength, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        out, 8, nullptr, settings.nonce.data(), settings.key.data());
    return frame;
}

bool Open(const std::string& frame, const platform::SealSettings& settings, std::string* plain) {
    const size_t overhead = 8 + crypto_aead_chacha20poly1305_ABYTES;
    if (frame.size() < overhead || frame[4] != 1 || frame[5] != 1) return false;
    // Resized before the tag is checked, so the content of *plain counts only when true is
    // returned.
    plain->assign(frame.size() - overhead, '\0');
    unsigned long long plainLength = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(frame.data());
    return crypto_aead_chacha20poly1305_decrypt(reinterpret_cast<unsigned char*>(&(*plain)[0]),
                                                &plainLength, nullptr, in + 8, frame.size() - 8, in,
                                                8, settings.nonce.data(), settings.key.data()) == 0;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Keeps a value on one log line: a newline becomes \x0a, and a quote or backslash gets a backslash
// in front.
std::string Quoted(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text + "\"";
}

}  // namespace standin
