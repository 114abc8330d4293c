#pragma once
#include <cstdint>
#include <string>

#include "verifier/PeImage.h"
#include "verifier/TrustAnchors.h"
#include "verifier/TrustStatus.h"

namespace verifier {

// The provider's answer (codes of verifier/TrustStatus.h) and the error code
// that GetLastError gives after it.
struct TrustResult {
    uint32_t status = kTrustSuccess;
    uint32_t lastError = 0;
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

}  // namespace verifier
