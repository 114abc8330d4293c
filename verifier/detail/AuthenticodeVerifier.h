#pragma once
// The signature check behind VerifyImageSignature (verifier/TrustProvider.h),
// for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "verifier/ByteView.h"
#include "verifier/Certificate.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/SignerInfo.h"
#include "verifier/TrustAnchors.h"
#include "verifier/TrustCause.h"
#include "verifier/TrustProvider.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

// A check's outcome: kTrustSuccess, or a failure code with its cause.
struct Outcome {
    uint32_t status = kTrustSuccess;
    TrustCause cause = TrustCause::None;
};

// Checks Authenticode signatures of one image against trust anchors:
//  - the image digest in the content equals the image's own digest;
//  - the signer's message digest attribute equals the digest of the content,
//    and the signature over the signed attributes verifies with the signer's key;
//  - each time stamp (PKCS #9 counter-signature or RFC 3161 token) verifies:
//    it signs this signature's value and its signer chains to a root with the
//    time-stamping usage; the last one gives the time at which certificates
//    are judged (else now);
//  - the signer chains to a "ROOT" certificate (intermediates from the message
//    and "CA") with the code-signing usage, no chain member being "Disallowed";
//  - no signature rests on MD5: neither the image digest, nor a signer's
//    digest, nor the signature of a certificate below a chain's trust anchor;
//  - every nested signature passes the same checks.
class AuthenticodeVerifier {
public:
    AuthenticodeVerifier(const PeImage& image, const TrustAnchors& anchors);

    // kTrustSuccess or the first failure's code (verifier/TrustStatus.h).
    uint32_t Verify(const Pkcs7Message& message, int depth = 0);
    // Why Verify failed; cause None when it passed.
    const TrustFailure& Failure() const { return failure_; }
    const ImageDigestFacts& PrimaryDigest() const { return primaryDigest_; }

private:
    const std::vector<uint8_t>& ImageDigest(const EVP_MD* md);
    uint32_t VerifyTimeStamps(const SignerInfo& signer, const Pkcs7Message& message,
                              std::optional<int64_t>* time);
    uint32_t VerifyCounterSignature(ByteView value, const SignerInfo& signer,
                                    const Pkcs7Message& message, int64_t* time);
    uint32_t VerifyTimeStampToken(ByteView value, const SignerInfo& signer, int64_t* time);
    uint32_t VerifyChain(const Certificate& leaf, const CertStore& carried,
                         std::optional<int64_t> time, uint32_t usage);
    uint32_t VerifyNested(const SignerInfo& signer, int depth);
    // Notes the first failure and returns its code.
    uint32_t Fail(uint32_t status, TrustCause cause, X509* cert, std::string detail = {});
    uint32_t Fail(Outcome outcome, X509* cert);
    uint32_t FailChain(X509_STORE_CTX* ctx);
    // The certificates that messages carried, decoded already, and their use
    // for a store certificate of the same encoding.
    void Remember(const CertStore& carried);
    void ReuseDecoded(const Certificate& storeCert);

    // The "ROOT" and "CA" certificates whose subject a chain from `leaf` could
    // ask for, in store order.
    struct ReachableAnchors {
        std::vector<Certificate> roots;
        std::vector<Certificate> intermediates;
    };
    ReachableAnchors Reachable(const Certificate& leaf, const CertStore& carried) const;

    const PeImage& image_;
    const TrustAnchors& anchors_;
    // One image digest per algorithm, however many signatures use it.
    std::map<int, std::vector<uint8_t>> digests_;
    std::vector<X509Ptr> decoded_;
    TrustFailure failure_;
    ImageDigestFacts primaryDigest_;
    int checked_ = 0;    // signatures whose check began
    int signature_ = 0;  // the one being checked (1 the primary)
    const char* part_ = "signature";
};

}  // namespace verifier
