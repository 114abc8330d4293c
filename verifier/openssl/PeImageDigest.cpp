// The image digest on OpenSSL. The Windows backend has none: its trust
// provider digests the image itself (win32/TrustProvider.cpp).
#include <openssl/objects.h>

#include "verifier/detail/OpenSslPtr.h"
#include "verifier/detail/PeImageImpl.h"

namespace verifier {

std::vector<uint8_t> AuthenticodeDigest(const PeImage& image, const EVP_MD* md) {
    // Computed beside the read over exactly these bytes: the same digest.
    const KnownImageDigest* known = image.Known();
    if (known != nullptr && EVP_MD_get_type(md) == NID_sha256 &&
        known->spans == image.DigestedSpans()) {
        return known->sha256;
    }
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    for (ByteView range : image.DigestedRanges()) {
        if (EVP_DigestUpdate(ctx.get(), range.data, range.size) != 1) return {};
    }
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
    digest.resize(length);
    return digest;
}

}  // namespace verifier
