#pragma once
// The OpenSSL side of verifier/PeImage.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "verifier/PeImage.h"

namespace verifier {

// The Authenticode digest of the image with `md` over its DigestedRanges();
// empty when the digest cannot be computed.
std::vector<uint8_t> AuthenticodeDigest(const PeImage& image, const EVP_MD* md);

}  // namespace verifier
