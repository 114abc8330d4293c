#pragma once
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One length-prefixed item of a body: 16-bit little-endian length, then bytes.
// Built as a string first: growing a small vector in place makes GCC 12 warn
// falsely about the copy at -O2.
inline Bytes Item(const std::string& text) {
    std::string item;
    item += static_cast<char>(text.size() & 0xFF);
    item += static_cast<char>(text.size() >> 8);
    item += text;
    return ToBytes(item);
}
inline Bytes Pair(const std::string& key, const std::string& value) {
    return Concat({Item(key), Item(value)});
}
inline Bytes LengthField(uint16_t n) {
    return {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
}

// The body of "ID" = "abc", "Version" = "1.0".
inline Bytes ExampleBody() {
    return {0x02, 0x00, 0x49, 0x44, 0x03, 0x00, 0x61, 0x62, 0x63, 0x07, 0x00, 0x56,
            0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x03, 0x00, 0x31, 0x2E, 0x30};
}

// The kind-1 message around that body: 83 bytes.
inline Bytes ExampleMessage() {
    Bytes message = {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,
                     0,    0, 0, 0, 0,    0, 0, 0, 0x53, 0, 0, 0};
    message.resize(60, 0);
    const Bytes body = ExampleBody();
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// Key and nonce made fresh for each test program run.
struct TestSecrets {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 8> nonce{};
    TestSecrets() {
        if (sodium_init() < 0) return;
        randombytes_buf(key.data(), key.size());
        randombytes_buf(nonce.data(), nonce.size());
    }
};

// Seals with the raw cipher, as the service would: prefix is the associated data.
inline Bytes RawSeal(const Bytes& plain, const std::array<uint8_t, 8>& prefix,
                     const TestSecrets& secrets) {
    Bytes frame(prefix.begin(), prefix.end());
    frame.resize(8 + plain.size() + crypto_aead_chacha20poly1305_ABYTES);
    unsigned long long sealed = 0;
    crypto_aead_chacha20poly1305_encrypt(frame.data() + 8, &sealed, plain.data(), plain.size(),
                                         prefix.data(), prefix.size(), nullptr,
                                         secrets.nonce.data(), secrets.key.data());
    frame.resize(8 + sealed);
    return frame;
}

// Opens with the raw cipher; false when the frame does not authenticate.
inline bool RawOpen(const Bytes& frame, const TestSecrets& secrets, Bytes* plain) {
    if (frame.size() < 24) return false;
    plain->assign(frame.size() - 24, 0);
    unsigned long long opened = 0;
    if (crypto_aead_chacha20poly1305_decrypt(plain->data(), &opened, nullptr, frame.data() + 8,
                                             frame.size() - 8, frame.data(), 8,
                                             secrets.nonce.data(), secrets.key.data()) != 0)
        return false;
    plain->resize(opened);
    return true;
}
