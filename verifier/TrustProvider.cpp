/*
 * Turns a file or an image into a status and a last error, stopping at the first stage that fails:
 * reading, PE parsing, the certificate table, message decoding, then AuthenticodeVerifier. The
 * verifier's status fills both codes.
 */
#include "verifier/TrustProvider.h"

#include "verifier/Pkcs7Message.h"
#include "verifier/detail/AuthenticodeVerifier.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

TrustResult VerifyFileSignature(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = PeImage::ReadFile(path);
    if (!bytes) return {kFileNotReadable, kFileNotReadable};
    std::optional<PeImage> image = PeImage::FromBytes(std::move(*bytes));
    if (!image) return {kTrustENoSignature, kTrustESubjectFormUnknown};
    return VerifyImageSignature(*image, TrustAnchors::LoadSystem());
}

TrustResult VerifyImageSignature(const PeImage& image, const TrustAnchors& anchors) {
    // Decoding and verification leave their reasons on the error queue.
    OpenSslErrorScope errors;
    // Tested before the blob, since a malformed table that yields no blob would otherwise get
    // kTrustEProviderUnknown, the answer for an unsigned image.
    if (image.TableState() == PeImage::CertificateTable::Malformed) {
        return {kTrustENoSignature, kCryptEBadMessage};
    }
    if (image.SignatureBlob().empty()) return {kTrustENoSignature, kTrustEProviderUnknown};
    std::optional<Pkcs7Message> message = Pkcs7Message::FromDer(image.SignatureBlob());
    if (!message) return {kTrustENoSignature, kCryptEBadMessage};
    const uint32_t status = AuthenticodeVerifier(image, anchors).Verify(*message);
    return {status, status};
}

}  // namespace verifier
