// MD5 on CryptoAPI: a verify-only context of the base provider, no key.
#include "verifier/Digest.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstdio>

namespace verifier {

namespace {

constexpr DWORD kMd5Size = 16;

std::string HexOf(const BYTE* digest, DWORD length) {
    std::string hex;
    // Two digits and the terminating zero. The padding keeps a leading zero, so byte 0x0a gives
    // "0a" and a 16-byte digest always 32 characters.
    char pair[3];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace

// Holds the provider and the hash object. The flag good is true only while the hash can take more
// data; a failed constructor leaves it false instead of throwing.
struct Md5Digest::Context {
    Context() {
        if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                  CRYPT_VERIFYCONTEXT)) {
            provider = 0;
            return;
        }
        good = CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) != FALSE;
    }
    ~Context() {
        // The hash belongs to the provider, so it goes first.
        if (hash != 0) CryptDestroyHash(hash);
        if (provider != 0) CryptReleaseContext(provider, 0);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool good = false;
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {}

Md5Digest::~Md5Digest() = default;

// A failure is permanent: good stays false, later calls hash nothing, and Hex gives an empty
// string.
bool Md5Digest::Update(ByteView bytes) {
    // CryptHashData takes a 32-bit count: a larger view goes in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    for (std::size_t at = 0; context_->good && at < bytes.size; at += kPiece) {
        const std::size_t size = bytes.size - at < kPiece ? bytes.size - at : kPiece;
        context_->good =
            CryptHashData(context_->hash, bytes.data + at, static_cast<DWORD>(size), 0) != FALSE;
    }
    return context_->good;
}

std::string Md5Digest::Hex() {
    BYTE digest[kMd5Size];
    DWORD length = kMd5Size;
    // Reading the value finishes the hash, and CryptoAPI accepts no more data after that. Clearing
    // good makes a later Update return false and a second Hex return an empty string.
    const bool done = context_->good &&
                      CryptGetHashParam(context_->hash, HP_HASHVAL, digest, &length, 0) != FALSE;
    context_->good = false;
    return done ? HexOf(digest, length) : std::string();
}

std::string Md5Hex(ByteView bytes) {
    Md5Digest md5;
    // The result can be ignored here, since Hex reports a failed update as an empty string.
    md5.Update(bytes);
    return md5.Hex();
}

}  // namespace verifier
