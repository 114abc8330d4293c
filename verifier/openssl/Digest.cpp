#include "verifier/Digest.h"

#include <openssl/evp.h>

#include <cstdio>

#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

namespace {

std::string HexOf(const unsigned char* digest, unsigned int length) {
    std::string hex;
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
    if (EVP_Digest(bytes.data, bytes.size, digest, &length, EVP_md5(), nullptr) != 1) return {};
    return HexOf(digest, length);
}

struct Md5Stream::State {
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
    bool good = false;
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
    OpenSslErrorScope errors;
    state_->good =
        state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) == 1;
}

Md5Stream::~Md5Stream() = default;

bool Md5Stream::Update(ByteView bytes) {
    OpenSslErrorScope errors;
    state_->good =
        state_->good && EVP_DigestUpdate(state_->context.get(), bytes.data, bytes.size) == 1;
    return state_->good;
}

std::string Md5Stream::HexDigest() {
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done =
        state_->good && EVP_DigestFinal_ex(state_->context.get(), digest, &length) == 1;
    state_->good = false;
    return done ? HexOf(digest, length) : std::string();
}

}  // namespace verifier
