/*
 * Turns a PE file's embedded signature into a pair of status codes, stopping at the first stage
 * that fails: reading the file, parsing the image, finding a signature, decoding the message and
 * verifying it against the anchors.
 */
#include "platform/TrustProvider.h"

#include <openssl/err.h>

#include "platform/AuthenticodeVerifier.h"
#include "platform/Pkcs7Message.h"

namespace platform {

TrustResult VerifyFileSignature(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = PeImage::ReadFile(path);
    if (!bytes) return {kFileNotReadable, kFileNotReadable};
    std::optional<PeImage> image = PeImage::FromBytes(std::move(*bytes));
    if (!image) return {kTrustENoSignature, kTrustESubjectFormUnknown};
    return VerifyImageSignature(*image, TrustAnchors::LoadSystem());
}

TrustResult VerifyImageSignature(const PeImage& image, const TrustAnchors& anchors) {
    if (image.TableState() == PeImage::CertificateTable::Malformed) {
        return {kTrustENoSignature, kCryptEBadMessage};
    }
    if (image.SignatureBlob().empty()) return {kTrustENoSignature, kTrustEProviderUnknown};
    std::optional<Pkcs7Message> message = Pkcs7Message::FromDer(image.SignatureBlob());
    uint32_t status = kCryptEBadMessage;
    if (message) status = AuthenticodeVerifier(image, anchors).Verify(*message);
    // Decoding and verification leave their reasons on this thread's error queue.
    ERR_clear_error();
    // Tested only after the error queue is cleared, so a blob that fails to decode leaves no old
    // OpenSSL errors for later calls on this thread either.
    if (!message) return {kTrustENoSignature, kCryptEBadMessage};
    return {status, status};
}

}  // namespace platform
