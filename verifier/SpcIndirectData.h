#pragma once
#include <openssl/evp.h>

#include <optional>
#include <vector>

#include "verifier/ByteView.h"

namespace platform {

// The Authenticode content (SpcIndirectDataContent): the image digest that the
// signature vouches for.
struct SpcIndirectData {
    const EVP_MD* digestAlgorithm = nullptr;
    std::vector<uint8_t> imageDigest;
    // The content octets of the structure, without its tag and length: the
    // signer's message digest is computed over these.
    ByteView signedBytes;
};

// Parses the DER of the content; nullopt when malformed or when the digest
// algorithm is unknown.
std::optional<SpcIndirectData> ParseSpcIndirectData(ByteView der);

}  // namespace platform
