#pragma once
#include <cstdint>

// Result codes of the trust provider (verifier/TrustProvider.h), with the
// values that the system's trust provider reports. They are not the module
// check's verdicts 0, 2 and 100 (TrustVerdict in trust/SignInfo.h), which
// VerifyFileTrust folds these codes into.
namespace verifier {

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

// The name under which the system's trust provider documents a code
// ("CERT_E_EXPIRED"); "UNKNOWN" for another.
inline const char* TrustStatusName(uint32_t status) {
    switch (status) {
        case kTrustSuccess:
            return "ERROR_SUCCESS";
        case kTrustEProviderUnknown:
            return "TRUST_E_PROVIDER_UNKNOWN";
        case kTrustESubjectFormUnknown:
            return "TRUST_E_SUBJECT_FORM_UNKNOWN";
        case kTrustENoSignature:
            return "TRUST_E_NOSIGNATURE";
        case kCertEExpired:
            return "CERT_E_EXPIRED";
        case kCertEUntrustedRoot:
            return "CERT_E_UNTRUSTEDROOT";
        case kCertEChaining:
            return "CERT_E_CHAINING";
        case kCertEWrongUsage:
            return "CERT_E_WRONG_USAGE";
        case kTrustEExplicitDistrust:
            return "TRUST_E_EXPLICIT_DISTRUST";
        case kTrustENoSignerCert:
            return "TRUST_E_NO_SIGNER_CERT";
        case kTrustECertSignature:
            return "TRUST_E_CERT_SIGNATURE";
        case kTrustETimeStamp:
            return "TRUST_E_TIME_STAMP";
        case kTrustEBadDigest:
            return "TRUST_E_BAD_DIGEST";
        case kNteBadSignature:
            return "NTE_BAD_SIGNATURE";
        case kCryptEBadMessage:
            return "CRYPT_E_BAD_MSG";
        case kFileNotReadable:
            return "ERROR_FILE_NOT_FOUND";
        default:
            return "UNKNOWN";
    }
}

}  // namespace verifier
