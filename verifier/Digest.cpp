#include "verifier/Digest.h"

#include <openssl/evp.h>

#include <cstdio>

#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

std::string Md5Hex(ByteView bytes) {
    OpenSslErrorScope errors;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data, bytes.size, digest, &length, EVP_md5(), nullptr) != 1) return {};
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace verifier
