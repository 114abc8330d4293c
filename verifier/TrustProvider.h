#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/TrustAnchors.h"
#include "verifier/TrustCause.h"
#include "verifier/TrustStatus.h"

namespace verifier {

// Why the provider answered as it did: the first check that failed.
struct TrustFailure {
    TrustCause cause = TrustCause::None;
    std::string part;         // "signature", "time-stamp" or "counter-signature"
    int signature = 0;        // 1 for the primary, then the nested ones in the order checked
    std::string certificate;  // the certificate concerned: its subject's display name (UTF-8)
    std::vector<uint8_t> thumbprint;  // and its SHA-1 digest
    std::string issuer;               // its issuer's name, where that issuer is what is missing
    std::string detail;               // the chain builder's words, or what else was found
};

// The image digest of the primary signature: computed over the file, and
// the one that the signature vouches for.
struct ImageDigestFacts {
    std::string algorithm;  // "sha256"...
    std::vector<uint8_t> computed;
    std::vector<uint8_t> signedDigest;
};

// The provider's answer (codes of verifier/TrustStatus.h) and the error code
// that GetLastError gives after it, with what the system's provider keeps to
// itself: why, and the digests compared.
struct TrustResult {
    uint32_t status = kTrustSuccess;
    uint32_t lastError = 0;
    TrustFailure failure;
    ImageDigestFacts digest;
};

// Authenticode verification of a file, as WinVerifyTrust with the generic
// verify action, no UI and no revocation checks does it, against the system
// stores (TrustAnchors::LoadSystem). The primary signature and every nested
// signature must verify.
//
// A file that is not a PE image: kTrustENoSignature with kTrustESubjectFormUnknown.
// An image without a signature: kTrustENoSignature with kTrustEProviderUnknown.
TrustResult VerifyFileSignature(const std::string& path);
TrustResult VerifyImageSignature(const PeImage& image, const TrustAnchors& anchors);
// The same for a signature already decoded from image.SignatureBlob().
TrustResult VerifyImageSignature(const PeImage& image, const Pkcs7Message& signature,
                                 const TrustAnchors& anchors);

}  // namespace verifier
