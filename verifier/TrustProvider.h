#pragma once
#include <cstdint>
#include <string>

#include "verifier/PeImage.h"
#include "verifier/TrustAnchors.h"

namespace platform {

// Result codes of the trust provider, as WinVerifyTrust reports them.
constexpr uint32_t kTrustSuccess = 0;
constexpr uint32_t kTrustEProviderUnknown = 0x800B0001;
constexpr uint32_t kTrustESubjectFormUnknown = 0x800B0003;
constexpr uint32_t kTrustENoSignature = 0x800B0100;
constexpr uint32_t kCertEExpired = 0x800B0101;
constexpr uint32_t kCertEUntrustedRoot = 0x800B0109;
constexpr uint32_t kCertEChaining = 0x800B010A;
constexpr uint32_t kCertEWrongUsage = 0x800B0110;
constexpr uint32_t kTrustEExplicitDistrust = 0x800B0111;
constexpr uint32_t kTrustENoSignerCert = 0x80096002;
constexpr uint32_t kTrustECertSignature = 0x80096004;
constexpr uint32_t kTrustETimeStamp = 0x80096005;
constexpr uint32_t kTrustEBadDigest = 0x80096010;
constexpr uint32_t kNteBadSignature = 0x80090006;
constexpr uint32_t kCryptEBadMessage = 0x8009200D;
constexpr uint32_t kFileNotReadable = 0x80070002;

// The provider's answer and the error code that GetLastError gives after it.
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

}  // namespace platform
