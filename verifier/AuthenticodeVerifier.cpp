/*
 * Checks an Authenticode signature of a PE image from the file's digest up to a trusted root.
 * Verify runs the steps in a fixed order: image digest, signer's signature, time stamps,
 * certificate chain, nested signatures; the first failure ends the check and its status is
 * returned. The time stamps come before the chain because they supply the time at which the chain
 * is judged. Counter-signatures and time-stamp tokens go through the same signature and chain
 * checks as the main signer, with a different usage. Nested signatures go back into Verify, and
 * all of them share the roots and the cache of image digests.
 */
#include "verifier/detail/AuthenticodeVerifier.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "verifier/Asn1Time.h"
#include "verifier/Oids.h"
#include "verifier/TrustStatus.h"
#include "verifier/detail/Asn1TimeImpl.h"
#include "verifier/detail/CertStoreImpl.h"
#include "verifier/detail/CertificateImpl.h"
#include "verifier/detail/PeImageImpl.h"
#include "verifier/detail/SignerInfoImpl.h"
#include "verifier/detail/SpcIndirectData.h"

namespace verifier {
namespace {

// The sizes are compared first, so std::equal cannot read past the end of a shorter right side.
bool Equal(ByteView left, ByteView right) {
    return left.size == right.size && std::equal(left.data, left.data + left.size, right.data);
}

// The buffer starts at the largest size OpenSSL can produce and is cut to the real one, 32 bytes
// for SHA-256. A failed digest gives an empty vector.
std::vector<uint8_t> Digest(const EVP_MD* md, ByteView data) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data, data.size, digest.data(), &length, md, nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

// The view borrows the string's bytes and must not outlive it; null gives an empty view.
ByteView StringView(const ASN1_STRING* text) {
    if (text == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(text),
                    static_cast<std::size_t>(ASN1_STRING_length(text)));
}

// MD5 (and the older digests of its family) no longer resists collisions: a
// signature resting on it vouches for nothing, whatever it verifies against.
bool IsRefusedDigest(int nid) { return nid == NID_md5 || nid == NID_md4 || nid == NID_md2; }

// Null when the signer names no digest algorithm or OpenSSL does not know it;
// VerifySignerSignature turns that into a bad message.
const EVP_MD* SignerDigest(const SignerInfo& signer) {
    const X509_ALGOR* algorithm = SignerDigestAlgorithm(signer);
    if (algorithm == nullptr) return nullptr;
    return EVP_get_digestbyobj(algorithm->algorithm);
}

bool SignedWithAcceptedDigest(X509* cert) {
    int digest = NID_undef;
    // A certificate whose signature algorithm cannot be determined counts as not accepted.
    if (X509_get_signature_info(cert, &digest, nullptr, nullptr, nullptr) != 1) return false;
    return !IsRefusedDigest(digest);
}

// Every certificate below the trust anchor must be signed with an accepted
// digest; the anchor's own signature is never relied on.
bool ChainSignaturesAccepted(STACK_OF(X509) * chain) {
    // The chain runs from the leaf to the anchor, so the last entry is skipped: of three
    // certificates, 0 and 1 are checked. In a chain of one, the leaf is itself the anchor and
    // nothing is checked.
    for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
        if (!SignedWithAcceptedDigest(sk_X509_value(chain, i))) return false;
    }
    return true;
}

// The signer's message digest attribute must be the digest of `content`, and
// its signature over the signed attributes must verify with the key of `cert`.
uint32_t VerifySignerSignature(const SignerInfo& signer, const Certificate& cert,
                               ByteView content) {
    const EVP_MD* md = SignerDigest(signer);
    AttributeStackPtr signedAttributes = SignedAttributeStack(signer);
    // Signed attributes are required here. The count is -1 for a null stack, so "<= 0" covers both
    // a missing and an empty one.
    if (md == nullptr || sk_X509_ATTRIBUTE_num(signedAttributes.get()) <= 0) {
        return kCryptEBadMessage;
    }
    if (IsRefusedDigest(EVP_MD_get_type(md))) return kTrustEBadDigest;
    const ASN1_OCTET_STRING* messageDigest = PKCS7_digest_from_attributes(signedAttributes.get());
    if (messageDigest == nullptr) return kCryptEBadMessage;
    // This ties the content to the signature: the signature below covers only the attributes, and
    // the digest among them stands for the content.
    if (!Equal(StringView(messageDigest), ByteView(Digest(md, content)))) return kTrustEBadDigest;

    // Signed attributes are signed as a SET in their encoded order.
    unsigned char* encoded = nullptr;
    // In the message these attributes carry an implicit context tag, but the signature is made
    // over the SET form. They are therefore encoded again with this template, which keeps the
    // received order; sorting them could change the bytes and break a valid signature.
    const int length = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(signedAttributes.get()),
                                     &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (length <= 0) return kCryptEBadMessage;
    // OpenSSL allocated the buffer because `encoded` was null; `owned` frees it on every return
    // from here on.
    OpenSslBytes owned(encoded);
    EVP_PKEY* key = X509_get0_pubkey(X509Of(cert));
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (key == nullptr || !ctx) return kNteBadSignature;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) return kNteBadSignature;
    const ByteView signature = signer.SignatureValue();
    // The result is 1 only for a match; 0 (mismatch) and negative values (error) are both
    // rejected.
    if (EVP_DigestVerify(ctx.get(), signature.data, signature.size, encoded,
                         static_cast<std::size_t>(length)) != 1) {
        return kNteBadSignature;
    }
    return kTrustSuccess;
}

// Folds OpenSSL's many errors into a few statuses. Expired and not yet valid share one, and an
// issuer that cannot be found falls to the default, kCertEChaining.
uint32_t ChainStatus(int error) {
    switch (error) {
        case X509_V_OK:
            return kTrustSuccess;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kCertEExpired;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return kCertEUntrustedRoot;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return kTrustECertSignature;
        default:
            return kCertEChaining;
    }
}

// The leaf must name `usage` among its extended key usages; a certificate
// above it that restricts its usages must allow `usage` too.
bool ChainAllowsUsage(STACK_OF(X509) * chain, uint32_t usage) {
    const int count = sk_X509_num(chain);
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(chain, i);
        // This flag has to be asked first: for a certificate without the extension,
        // X509_get_extended_key_usage returns a value with all bits set, which would look like
        // permission for everything.
        const bool restricted = (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0;
        if (!restricted) {
            if (i == 0) return false;
            continue;
        }
        const uint32_t usages = X509_get_extended_key_usage(cert);
        // "Any usage" is enough only above the leaf. With XKU_CODE_SIGN, a leaf that lists only
        // any usage is refused, while an intermediate that lists it passes.
        const bool allowed = (usages & usage) != 0 || (i > 0 && (usages & XKU_ANYEKU) != 0);
        if (!allowed) return false;
    }
    return count > 0;
}

// Lets callers tell an attribute without values from one whose value is empty. The view points
// into `attribute` and is valid only as long as that is.
std::optional<ByteView> FirstValue(const SignerAttribute& attribute) {
    if (attribute.values.empty()) return std::nullopt;
    return ByteView(attribute.values.front());
}

}  // namespace

AuthenticodeVerifier::AuthenticodeVerifier(const PeImage& image, const TrustAnchors& anchors)
    : image_(image), anchors_(anchors), roots_(X509_STORE_new()) {
    // Without a store there is nothing to trust; Verify tests roots_ again and refuses every
    // message.
    if (!roots_) return;
    for (const Certificate& root : anchors_.roots.Certificates()) {
        X509_STORE_add_cert(roots_.get(), X509Of(root));
    }
}

// Computes the digest once per algorithm and keeps it, so nested signatures that use the same
// algorithm do not hash the image again. An empty result is kept too.
const std::vector<uint8_t>& AuthenticodeVerifier::ImageDigest(const EVP_MD* md) {
    const int type = EVP_MD_get_type(md);
    auto found = digests_.find(type);
    if (found != digests_.end()) return found->second;
    return digests_.emplace(type, AuthenticodeDigest(image_, md)).first->second;
}

uint32_t AuthenticodeVerifier::Verify(const Pkcs7Message& message, int depth) {
    if (!roots_ || message.ContentTypeOid() != kSpcIndirectDataOid) return kCryptEBadMessage;
    std::optional<SpcIndirectData> content = ParseSpcIndirectData(message.Content());
    std::optional<SignerInfo> signer = message.Signer(0);
    if (!content || !signer) return kCryptEBadMessage;

    if (IsRefusedDigest(EVP_MD_get_type(content->digestAlgorithm))) return kTrustEBadDigest;
    const std::vector<uint8_t>& actual = ImageDigest(content->digestAlgorithm);
    // The empty test keeps a failed computation from matching an empty signed digest.
    if (actual.empty() || actual != content->imageDigest) return kTrustEBadDigest;

    // Carried certificates are only candidates: they can supply the signer's certificate and links
    // of the chain, but trust comes from roots_ alone.
    const CertStore carried = message.Certificates();
    std::optional<Certificate> cert = carried.FindSubject(*signer);
    if (!cert) return kTrustENoSignerCert;
    uint32_t status = VerifySignerSignature(*signer, *cert, content->signedBytes);
    if (status != kTrustSuccess) return status;

    // Stays empty when the signature has no time stamp; the chain is then judged at the current
    // time.
    std::optional<int64_t> time;
    status = VerifyTimeStamps(*signer, message, &time);
    if (status != kTrustSuccess) return status;
    status = VerifyChain(*cert, carried, time, XKU_CODE_SIGN);
    if (status != kTrustSuccess) return status;
    return VerifyNested(*signer, depth);
}

// Each time stamp present must verify, so one bad stamp fails the signature even if another is
// good. With good stamps at 1000 and then 2000, `time` ends as 2000.
uint32_t AuthenticodeVerifier::VerifyTimeStamps(const SignerInfo& signer,
                                                const Pkcs7Message& message,
                                                std::optional<int64_t>* time) {
    for (const SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        const bool counterSignature = attribute.oid == kCounterSignatureOid;
        if (!counterSignature && attribute.oid != kTimeStampTokenOid) continue;
        std::optional<ByteView> value = FirstValue(attribute);
        if (!value) return kTrustETimeStamp;
        int64_t stamped = 0;
        const uint32_t status = counterSignature
                                    ? VerifyCounterSignature(*value, signer, message, &stamped)
                                    : VerifyTimeStampToken(*value, signer, &stamped);
        if (status != kTrustSuccess) return status;
        // As for the time stamp that is reported, a later attribute wins.
        *time = stamped;
    }
    return kTrustSuccess;
}

uint32_t AuthenticodeVerifier::VerifyCounterSignature(ByteView value, const SignerInfo& signer,
                                                      const Pkcs7Message& message, int64_t* time) {
    std::optional<SignerInfo> counterSigner = SignerInfo::FromDer(value);
    if (!counterSigner) return kTrustETimeStamp;
    // The counter-signer's certificate travels with the signature it counter-signs.
    const CertStore carried = message.Certificates();
    std::optional<Certificate> cert = carried.FindSubject(*counterSigner);
    if (!cert) return kTrustETimeStamp;
    // A counter-signature signs the signature value of the main signer, not the image, so that
    // value is passed as the content.
    if (VerifySignerSignature(*counterSigner, *cert, signer.SignatureValue()) != kTrustSuccess) {
        return kTrustETimeStamp;
    }
    std::optional<int64_t> signingTime;
    // The time is read from the authenticated attributes, which the signature just verified
    // covers. Only the first signing-time attribute counts, so the loop stops there even when it
    // does not decode.
    for (const SignerAttribute& attribute : counterSigner->AuthenticatedAttributes()) {
        if (attribute.oid != kSigningTimeOid) continue;
        std::optional<ByteView> first = FirstValue(attribute);
        if (first) signingTime = DecodeDerTime(*first);
        break;
    }
    if (!signingTime) return kTrustETimeStamp;
    *time = *signingTime;
    // A chain failure returns its own status rather than kTrustETimeStamp. The stamp's chain is
    // judged at the time it states, so a stamping certificate that has expired since still passes.
    return VerifyChain(*cert, carried, *signingTime, XKU_TIMESTAMP);
}

uint32_t AuthenticodeVerifier::VerifyTimeStampToken(ByteView value, const SignerInfo& signer,
                                                    int64_t* time) {
    std::optional<Pkcs7Message> token = Pkcs7Message::TokenFromDer(value);
    if (!token || token->ContentTypeOid() != kTstInfoOid) return kTrustETimeStamp;
    const ByteView encodedInfo = token->Content();
    // The decoder advances the pointer it is given, so it gets a copy; `encodedInfo` is needed
    // unchanged for the signature check below.
    const unsigned char* cursor = encodedInfo.data;
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &cursor, static_cast<long>(encodedInfo.size)));
    if (!info) return kTrustETimeStamp;

    // The token must stamp this signature's value.
    const TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(const_cast<TS_MSG_IMPRINT*>(imprint));
    const EVP_MD* md = algorithm ? EVP_get_digestbyobj(algorithm->algorithm) : nullptr;
    if (md == nullptr) return kTrustETimeStamp;
    const ByteView stamped =
        StringView(TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT*>(imprint)));
    // Without this comparison, a genuine token issued for some other signature could be attached
    // here and lend it its time.
    if (!Equal(stamped, ByteView(Digest(md, signer.SignatureValue())))) return kTrustETimeStamp;

    std::optional<SignerInfo> authority = token->Signer(0);
    if (!authority) return kTrustETimeStamp;
    const CertStore carried = token->Certificates();
    std::optional<Certificate> cert = carried.FindSubject(*authority);
    if (!cert) return kTrustETimeStamp;
    if (VerifySignerSignature(*authority, *cert, encodedInfo) != kTrustSuccess) {
        return kTrustETimeStamp;
    }
    std::optional<int64_t> genTime = Asn1TimeToUnix(TS_TST_INFO_get_time(info.get()));
    if (!genTime) return kTrustETimeStamp;
    *time = *genTime;
    return VerifyChain(*cert, carried, *genTime, XKU_TIMESTAMP);
}

uint32_t AuthenticodeVerifier::VerifyChain(const Certificate& leaf, const CertStore& carried,
                                           std::optional<int64_t> time, uint32_t usage) {
    // The stack owns a reference to each certificate in it, and `ctx` only borrows the stack.
    // Being declared first, the stack is destroyed after `ctx`.
    X509StackPtr untrusted = NewX509Stack(carried);
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!untrusted || !ctx) return kCertEChaining;
    for (const Certificate& cert : anchors_.intermediates.Certificates()) {
        // The stack will release this reference, so one is taken for it; if the push fails, it is
        // given back at once.
        X509_up_ref(X509Of(cert));
        if (sk_X509_push(untrusted.get(), X509Of(cert)) == 0) {
            X509_free(X509Of(cert));
            return kCertEChaining;
        }
    }
    if (X509_STORE_CTX_init(ctx.get(), roots_.get(), X509Of(leaf), untrusted.get()) != 1) {
        return kCertEChaining;
    }
    if (time) X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(*time));
    const bool verified = X509_verify_cert(ctx.get()) == 1;

    // Distrust wins over every other finding, for the chain as far as it was
    // built (the leaf at least).
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    // Runs before the result of the verification is looked at, so a chain that is both expired and
    // distrusted reports the distrust. A null chain has the count -1 and skips the loop.
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        if (anchors_.disallowed.Contains(ShareCertificate(sk_X509_value(chain, i)))) {
            return kTrustEExplicitDistrust;
        }
    }
    if (!verified) return ChainStatus(X509_STORE_CTX_get_error(ctx.get()));
    if (!ChainSignaturesAccepted(chain)) return kTrustECertSignature;
    // No purpose was set on `ctx`, so the usage has to be checked here, on the chain that was
    // actually built.
    return ChainAllowsUsage(chain, usage) ? kTrustSuccess : kCertEWrongUsage;
}

// Unlike the time stamps, where only the first value of an attribute is used, every value here is
// a signature to check. Each goes through all of Verify, and one failure fails the outer signature
// as well.
uint32_t AuthenticodeVerifier::VerifyNested(const SignerInfo& signer, int depth) {
    for (const SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.oid != kNestedSignatureOid) continue;
        for (const std::vector<uint8_t>& value : attribute.values) {
            // A signature nested deeper than is followed cannot be checked.
            if (depth + 1 > kMaxSignatureNesting) return kCryptEBadMessage;
            std::optional<Pkcs7Message> nested = Pkcs7Message::FromDer(value);
            if (!nested) return kCryptEBadMessage;
            const uint32_t status = Verify(*nested, depth + 1);
            if (status != kTrustSuccess) return status;
        }
    }
    return kTrustSuccess;
}

}  // namespace verifier
