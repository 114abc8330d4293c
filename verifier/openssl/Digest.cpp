// MD5 through OpenSSL's direct MD5 functions rather than EVP: EVP would fetch
// the algorithm from a provider, and the first fetch of a process starts the
// provider machinery, reads the configuration and loads the error texts
// (about five million instructions). The report's digest of an unsigned
// module needs none of that; the direct functions run the same code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "verifier/Digest.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>

#include "verifier/detail/OpenSslPtr.h"

namespace verifier {
namespace {

std::string HexOf(const unsigned char* digest, std::size_t length) {
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace

std::string Md5Hex(ByteView bytes) {
    Md5Digest md5;
    md5.Update(bytes);
    return md5.Hex();
}

struct Md5Digest::Context {
    MD5_CTX md;
    bool good = false;
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {
    context_->good = MD5_Init(&context_->md) == 1;
}

Md5Digest::~Md5Digest() = default;

bool Md5Digest::Update(ByteView bytes) {
    if (!context_->good) return false;
    if (bytes.size > 0) context_->good = MD5_Update(&context_->md, bytes.data, bytes.size) == 1;
    return context_->good;
}

std::string Md5Digest::Hex() {
    if (!context_->good) return {};
    unsigned char digest[MD5_DIGEST_LENGTH];
    const bool done = MD5_Final(digest, &context_->md) == 1;
    context_->good = false;  // finished: a second call gives nothing
    return done ? HexOf(digest, sizeof(digest)) : std::string();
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
    state_->ok = false;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) return {};
    return std::vector<uint8_t>(digest, digest + length);
}

}  // namespace verifier
