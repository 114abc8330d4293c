#pragma once
// Part of the verifier's signature check (AuthenticodeVerifier), not of its
// public form.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/evp.h>

#include <optional>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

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

}  // namespace verifier
