/*
 * Checks the signature of a module in three stages: a path becomes an image, the image's signature
 * blob a decoded message, and the message goes to the verifier. A stage that cannot go on returns
 * a refusal at once, so the verifier runs only on a signature that was decoded. The path route
 * loads the system's anchors itself, while the other two take them from the caller.
 */
#include "verifier/TrustProvider.h"

#include "verifier/Pkcs7Message.h"
#include "verifier/detail/AuthenticodeVerifier.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {
namespace {

// The digest keeps its default value. Several refusals share a status, and a malformed table and
// an undecodable signature share lastError as well, so only the cause tells those two apart.
TrustResult Refused(uint32_t status, uint32_t lastError, TrustCause cause) {
    TrustResult result;
    result.status = status;
    result.lastError = lastError;
    result.failure.cause = cause;
    return result;
}

}  // namespace

TrustResult VerifyFileSignature(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = PeImage::ReadFile(path);
    if (!bytes) return Refused(kFileNotReadable, kFileNotReadable, TrustCause::ModuleUnreadable);
    std::optional<PeImage> image = PeImage::FromBytes(std::move(*bytes));
    if (!image)
        return Refused(kTrustENoSignature, kTrustESubjectFormUnknown, TrustCause::NotAModule);
    return VerifyImageSignature(*image, TrustAnchors::LoadSystem());
}

TrustResult VerifyImageSignature(const PeImage& image, const TrustAnchors& anchors) {
    // Decoding and verification leave their reasons on the error queue.
    OpenSslErrorScope errors;
    // Tested before the blob, so that a damaged table is not reported as an unsigned image.
    if (image.TableState() == PeImage::CertificateTable::Malformed) {
        return Refused(kTrustENoSignature, kCryptEBadMessage,
                       TrustCause::CertificateTableMalformed);
    }
    if (image.SignatureBlob().empty()) {
        return Refused(kTrustENoSignature, kTrustEProviderUnknown, TrustCause::Unsigned);
    }
    std::optional<Pkcs7Message> message = Pkcs7Message::FromDer(image.SignatureBlob());
    if (!message)
        return Refused(kTrustENoSignature, kCryptEBadMessage, TrustCause::SignatureUndecodable);
    return VerifyImageSignature(image, *message, anchors);
}

TrustResult VerifyImageSignature(const PeImage& image, const Pkcs7Message& signature,
                                 const TrustAnchors& anchors) {
    // Callers may come here directly with a decoded message, so this overload needs a scope of its
    // own.
    OpenSslErrorScope errors;
    AuthenticodeVerifier verifier(image, anchors);
    const uint32_t status = verifier.Verify(signature);
    TrustResult result;
    result.status = status;
    result.lastError = status;
    // The failure and the digest are read from the verifier after Verify has run.
    result.failure = verifier.Failure();
    result.digest = verifier.PrimaryDigest();
    return result;
}

}  // namespace verifier
