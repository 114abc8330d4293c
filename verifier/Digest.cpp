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

struct Md5Digest::Context {
    EvpMdCtxPtr md{EVP_MD_CTX_new()};
    bool good = false;
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {
    OpenSslErrorScope errors;
    context_->good = context_->md && EVP_DigestInit_ex(context_->md.get(), EVP_md5(), nullptr) == 1;
}

Md5Digest::~Md5Digest() = default;

bool Md5Digest::Update(ByteView bytes) {
    if (!context_->good) return false;
    OpenSslErrorScope errors;
    context_->good = EVP_DigestUpdate(context_->md.get(), bytes.data, bytes.size) == 1;
    return context_->good;
}

std::string Md5Digest::Hex() {
    if (!context_->good) return {};
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    context_->good = EVP_DigestFinal_ex(context_->md.get(), digest, &length) == 1;
    return context_->good ? HexOf(digest, length) : std::string();
}

}  // namespace verifier
