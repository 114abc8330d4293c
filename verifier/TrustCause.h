#pragma once
#include <cstdint>

namespace verifier {

// Why the trust provider refused a file: the first check that failed, None
// when every check passed. These are the provider's own causes; the module
// check adds the ones it judges itself and gives every cause its identifier
// and words (trust/Reason.h), so that the tools print one table.
enum class TrustCause : uint8_t {
    None,
    ModuleUnreadable,
    NotAModule,
    CertificateTableMalformed,
    Unsigned,
    SignatureUndecodable,
    SignatureMalformed,
    SignerCertificateMissing,
    ImageDigestMismatch,
    MessageDigestMismatch,
    SignatureInvalid,
    RefusedDigest,
    RefusedCertificateDigest,
    IssuerNotFound,
    UntrustedRoot,
    ExplicitlyDistrusted,
    WrongUsage,
    CertificateExpired,
    CertificateNotYetValid,
    CertificateSignatureInvalid,
    ChainInvalid,
    TimeStampInvalid,
    NestedUndecodable,
    NestedTooDeep,
};

}  // namespace verifier
