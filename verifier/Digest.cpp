/*
 * Computes MD5 as hex text in one call, and MD5 or SHA-256 piece by piece. The incremental classes
 * keep an OpenSSL context and an `ok` flag in State: construction sets the flag, Update feeds data
 * while it holds, and the finishing call clears it. Once cleared, the flag is not set again, so a
 * failure at any step shows up as an empty result at the end.
 */
#include "verifier/Digest.h"

#include <openssl/evp.h>

#include <cstdio>

#include "verifier/detail/OpenSslPtr.h"

namespace verifier {
namespace {

std::string HexOf(const unsigned char* digest, unsigned int length) {
    std::string hex;
    // Two digits and the terminating null that snprintf writes; the byte 0x0A becomes "0a".
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace

std::string Md5Hex(ByteView bytes) {
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failure, such as a library configuration that refuses MD5, gives an empty string and not a
    // partial digest.
    if (EVP_Digest(bytes.data, bytes.size, digest, &length, EVP_md5(), nullptr) != 1) return {};
    return HexOf(digest, length);
}

struct Md5Digest::State {
    EvpMdCtxPtr ctx;
    bool ok = false;
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {
    OpenSslErrorScope errors;
    state_->ctx.reset(EVP_MD_CTX_new());
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) == 1;
}

// Defined here because destroying the unique_ptr needs the complete State type.
Md5Digest::~Md5Digest() = default;

void Md5Digest::Update(ByteView bytes) {
    // Empty input leaves the digest unchanged, so its pointer, which may be null, is not passed
    // on.
    if (!state_->ok || bytes.size == 0) return;
    OpenSslErrorScope errors;
    state_->ok = EVP_DigestUpdate(state_->ctx.get(), bytes.data, bytes.size) == 1;
}

std::string Md5Digest::Hex() {
    if (!state_->ok) return {};
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Cleared before finishing, since a finalized context accepts no more data: a later Update
    // does nothing and a second Hex returns an empty string.
    state_->ok = false;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) return {};
    return HexOf(digest, length);
}

struct Sha256Digest::State {
    EvpMdCtxPtr ctx;
    bool ok = false;
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {
    OpenSslErrorScope errors;
    state_->ctx.reset(EVP_MD_CTX_new());
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::Update(ByteView bytes) {
    if (!state_->ok || bytes.size == 0) return;
    OpenSslErrorScope errors;
    state_->ok = EVP_DigestUpdate(state_->ctx.get(), bytes.data, bytes.size) == 1;
}

std::vector<uint8_t> Sha256Digest::Bytes() {
    if (!state_->ok) return {};
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One result per object, as in Md5Digest::Hex: a second call returns an empty vector.
    state_->ok = false;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) return {};
    return std::vector<uint8_t>(digest, digest + length);
}

}  // namespace verifier
