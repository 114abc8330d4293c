/*
 * Decides whether the signatures of one PE image hold, and keeps the facts a report needs when
 * they do not. Verify ties the image to the signed content, the content to the signer's key, and
 * the key to a trusted root, then hands the nested signatures back to itself one level deeper.
 * Time stamps are checked before the signer's chain because they supply the moment at which that
 * chain is judged. The first failure ends the whole check, and its details are stored together
 * with the signature number and the part in progress. Those counters, the stored failure and the
 * caches of digests and decoded certificates live as long as the object, so each top-level check
 * needs a new verifier.
 */
#include "verifier/detail/AuthenticodeVerifier.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/TextConvert.h"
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

// The sizes are compared first because std::equal reads as many bytes from the right side as the
// left side has: a 32-byte digest against a 20-byte one is refused without reading past the
// shorter buffer.
bool Equal(ByteView left, ByteView right) {
    return left.size == right.size && std::equal(left.data, left.data + left.size, right.data);
}

// The buffer starts at the largest digest size and is cut to what was written, so SHA-256 leaves
// 32 bytes. An empty result means that the computation failed.
std::vector<uint8_t> Digest(const EVP_MD* md, ByteView data) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data, data.size, digest.data(), &length, md, nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

// The view borrows the string's bytes and must not outlive the object that owns them. A null
// string gives an empty view.
ByteView StringView(const ASN1_STRING* text) {
    if (text == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(text),
                    static_cast<std::size_t>(ASN1_STRING_length(text)));
}

// MD5 (and the older digests of its family) no longer resists collisions: a
// signature resting on it vouches for nothing, whatever it verifies against.
bool IsRefusedDigest(int nid) { return nid == NID_md5 || nid == NID_md4 || nid == NID_md2; }

// Null both for a signer without a digest algorithm and for an algorithm that OpenSSL does not
// know; VerifySignerSignature reports either as a malformed signature.
const EVP_MD* SignerDigest(const SignerInfo& signer) {
    const X509_ALGOR* algorithm = SignerDigestAlgorithm(signer);
    if (algorithm == nullptr) return nullptr;
    return EVP_get_digestbyobj(algorithm->algorithm);
}

// A certificate whose signature information cannot be determined counts as not accepted, so an
// unknown algorithm ends in refusal rather than in a pass.
bool SignedWithAcceptedDigest(X509* cert) {
    int digest = NID_undef;
    if (X509_get_signature_info(cert, &digest, nullptr, nullptr, nullptr) != 1) return false;
    return !IsRefusedDigest(digest);
}

// The signer's message digest attribute must be the digest of `content`, and
// its signature over the signed attributes must verify with the key of `cert`.
Outcome VerifySignerSignature(const SignerInfo& signer, const Certificate& cert, ByteView content) {
    const EVP_MD* md = SignerDigest(signer);
    AttributeStackPtr signedAttributes = SignedAttributeStack(signer);
    // The count is -1 for a null stack, so exhausted memory ends here just like a signer without
    // signed attributes. A signature made directly over the content, with no attributes, is
    // therefore not accepted.
    if (md == nullptr || sk_X509_ATTRIBUTE_num(signedAttributes.get()) <= 0) {
        return {kCryptEBadMessage, TrustCause::SignatureMalformed};
    }
    if (IsRefusedDigest(EVP_MD_get_type(md))) return {kTrustEBadDigest, TrustCause::RefusedDigest};
    const ASN1_OCTET_STRING* messageDigest = PKCS7_digest_from_attributes(signedAttributes.get());
    if (messageDigest == nullptr) return {kCryptEBadMessage, TrustCause::SignatureMalformed};
    // The signature checked below covers only the attributes. This comparison is what binds
    // `content` to them: without it, a valid signature would pass beside any content.
    if (!Equal(StringView(messageDigest), ByteView(Digest(md, content)))) {
        return {kTrustEBadDigest, TrustCause::MessageDigestMismatch};
    }

    // Signed attributes are signed as a SET in their encoded order.
    unsigned char* encoded = nullptr;
    // With `encoded` null on entry, OpenSSL allocates the buffer itself, and `owned` takes it over
    // below. The raw pointer stays in use until the final verification, so `owned` has to live
    // that long.
    const int length = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(signedAttributes.get()),
                                     &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (length <= 0) return {kCryptEBadMessage, TrustCause::SignatureMalformed};
    OpenSslBytes owned(encoded);
    X509* x509 = X509Of(cert);
    EVP_PKEY* key = x509 != nullptr ? X509_get0_pubkey(x509) : nullptr;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (key == nullptr || !ctx) return {kNteBadSignature, TrustCause::SignatureInvalid};
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) {
        return {kNteBadSignature, TrustCause::SignatureInvalid};
    }
    const ByteView signature = signer.SignatureValue();
    // The result is 1 for a match, 0 for a mismatch and negative for an error. Comparing with 1
    // makes errors fail too, where a plain truth test would let a negative result through.
    if (EVP_DigestVerify(ctx.get(), signature.data, signature.size, encoded,
                         static_cast<std::size_t>(length)) != 1) {
        return {kNteBadSignature, TrustCause::SignatureInvalid};
    }
    return {};
}

// Several OpenSSL errors share one status, and the cause keeps them apart: an expired certificate
// and one not yet valid both give kCertEExpired. An error without a case of its own still becomes
// a failure, ChainInvalid.
Outcome ChainStatus(int error) {
    switch (error) {
        case X509_V_OK:
            return {};
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return {kCertEExpired, TrustCause::CertificateExpired};
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return {kCertEExpired, TrustCause::CertificateNotYetValid};
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return {kCertEUntrustedRoot, TrustCause::UntrustedRoot};
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            return {kCertEChaining, TrustCause::IssuerNotFound};
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return {kTrustECertSignature, TrustCause::CertificateSignatureInvalid};
        default:
            return {kCertEChaining, TrustCause::ChainInvalid};
    }
}

std::string NameText(std::optional<std::u16string> name) {
    return name ? platform::Utf16ToUtf8(*name) : std::string();
}

std::string SubjectText(X509* cert) {
    return cert == nullptr ? std::string() : NameText(ShareCertificate(cert).SubjectDisplayName());
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values. The
// short name "SHA256" becomes "sha256", and a null digest gives an empty name.
std::string DigestName(const EVP_MD* md) {
    std::string name = md != nullptr ? OBJ_nid2sn(EVP_MD_get_type(md)) : "";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The leaf must name `usage` among its extended key usages; a certificate
// above it that restricts its usages must allow `usage` too. The first
// certificate that does not; null when the chain allows it.
X509* FirstRefusingUsage(STACK_OF(X509) * chain, uint32_t usage) {
    const int count = sk_X509_num(chain);
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(chain, i);
        // The flag has to be asked first: X509_get_extended_key_usage returns all bits set when
        // the extension is absent, so a leaf that names no usage would otherwise seem to allow
        // every one.
        const bool restricted = (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0;
        if (!restricted) {
            if (i == 0) return cert;
            continue;
        }
        const uint32_t usages = X509_get_extended_key_usage(cert);
        // "Any usage" counts only above the leaf. With XKU_CODE_SIGN wanted, an intermediate that
        // lists just anyExtendedKeyUsage passes, while a leaf (i == 0) listing just that is
        // returned as the refusing certificate.
        const bool allowed = (usages & usage) != 0 || (i > 0 && (usages & XKU_ANYEKU) != 0);
        if (!allowed) return cert;
    }
    return nullptr;
}

// Every certificate below the trust anchor must be signed with an accepted
// digest: the first that is not; null when all are.
X509* FirstRefusedSignature(STACK_OF(X509) * chain) {
    // The last certificate is left out because its trust comes from being in the store, not from
    // its own signature. For leaf, intermediate and root the loop looks at indexes 0 and 1; for a
    // chain of one it looks at none.
    for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
        if (!SignedWithAcceptedDigest(sk_X509_value(chain, i))) return sk_X509_value(chain, i);
    }
    return nullptr;
}

// The view points into the attribute's own vector, so it is valid only while that attribute
// exists. An attribute without values gives nullopt.
std::optional<ByteView> FirstValue(const SignerAttribute& attribute) {
    if (attribute.values.empty()) return std::nullopt;
    return ByteView(attribute.values.front());
}

}  // namespace

// Both arguments are kept as references, so the image and the anchors must outlive the verifier.
AuthenticodeVerifier::AuthenticodeVerifier(const PeImage& image, const TrustAnchors& anchors)
    : image_(image), anchors_(anchors) {}

// The cache key is the algorithm's NID. A digest that could not be computed is cached as an empty
// vector and not tried again. The returned reference stays valid when nested signatures add other
// algorithms, since std::map does not move its elements.
const std::vector<uint8_t>& AuthenticodeVerifier::ImageDigest(const EVP_MD* md) {
    const int type = EVP_MD_get_type(md);
    auto found = digests_.find(type);
    if (found != digests_.end()) return found->second;
    return digests_.emplace(type, AuthenticodeDigest(image_, md)).first->second;
}

// The status is returned even when an earlier failure is already stored, so callers can write
// `return Fail(...)`. Cause None marks "nothing stored yet", which is why a failure has to come
// with another cause. `part_` and `signature_` are copied as they stand and must be up to date
// before the call.
uint32_t AuthenticodeVerifier::Fail(uint32_t status, TrustCause cause, X509* cert,
                                    std::string detail) {
    // The first failure is the one that every caller returns.
    if (failure_.cause != TrustCause::None) return status;
    failure_.cause = cause;
    failure_.part = part_;
    failure_.signature = signature_;
    failure_.certificate = SubjectText(cert);
    if (cert != nullptr)
        failure_.thumbprint =
            ShareCertificate(cert).Sha1Thumbprint().value_or(std::vector<uint8_t>());
    failure_.detail = std::move(detail);
    return status;
}

uint32_t AuthenticodeVerifier::Fail(Outcome outcome, X509* cert) {
    return Fail(outcome.status, outcome.cause, cert);
}

uint32_t AuthenticodeVerifier::Verify(const Pkcs7Message& message, int depth) {
    // Numbers follow the order in which checks begin: the primary signature is 1, its first nested
    // signature 2, and a signature nested inside that one 3.
    signature_ = ++checked_;
    part_ = "signature";
    if (message.ContentTypeOid() != kSpcIndirectDataOid) {
        return Fail(kCryptEBadMessage, TrustCause::SignatureMalformed, nullptr,
                    "content is not an Authenticode content");
    }
    std::optional<SpcIndirectData> content = ParseSpcIndirectData(message.Content());
    std::optional<SignerInfo> signer = message.Signer(0);
    if (!content || !signer)
        return Fail(kCryptEBadMessage, TrustCause::SignatureMalformed, nullptr);

    const EVP_MD* md = content->digestAlgorithm;
    // Stored before the digest is judged, so PrimaryDigest() can still show both values when they
    // differ. The depth test keeps a nested signature from overwriting them. When the algorithm is
    // refused below, `computed` is left unset.
    if (depth == 0) {
        primaryDigest_.algorithm = DigestName(md);
        primaryDigest_.signedDigest = content->imageDigest;
    }
    if (IsRefusedDigest(EVP_MD_get_type(md))) {
        return Fail(kTrustEBadDigest, TrustCause::RefusedDigest, nullptr,
                    "image digest " + DigestName(md));
    }
    const std::vector<uint8_t>& actual = ImageDigest(md);
    if (depth == 0) primaryDigest_.computed = actual;
    // An empty `actual` means the digest could not be computed. It needs its own test, since it
    // would otherwise equal an empty digest in the signed content.
    if (actual.empty() || actual != content->imageDigest) {
        return Fail(kTrustEBadDigest, TrustCause::ImageDigestMismatch, nullptr);
    }

    const CertStore carried = message.Certificates();
    std::optional<Certificate> cert = carried.FindSubject(*signer);
    if (!cert) return Fail(kTrustENoSignerCert, TrustCause::SignerCertificateMissing, nullptr);
    // So far only the image and the content are known to agree, which anyone could arrange. This
    // step shows that the holder of the certificate's key signed that content; who the holder is
    // remains open until VerifyChain.
    const Outcome signature = VerifySignerSignature(*signer, *cert, content->signedBytes);
    if (signature.status != kTrustSuccess) return Fail(signature, X509Of(*cert));

    // Stays empty when there is no time stamp, and the chain is then judged at the current time.
    // For a certificate valid from 2015 to 2018, a stamp from 2017 lets the signature pass in
    // later years; without a stamp it fails as expired.
    std::optional<int64_t> time;
    uint32_t status = VerifyTimeStamps(*signer, message, &time);
    if (status != kTrustSuccess) return status;
    status = VerifyChain(*cert, carried, time, XKU_CODE_SIGN);
    if (status != kTrustSuccess) return status;
    return VerifyNested(*signer, depth);
}

uint32_t AuthenticodeVerifier::VerifyTimeStamps(const SignerInfo& signer,
                                                const Pkcs7Message& message,
                                                std::optional<int64_t>* time) {
    // Each time stamp present has to verify: one bad stamp fails the signature even beside a good
    // one. Other attributes are passed over. With a counter-signature followed by a token, both
    // are checked and the token's time is used.
    for (const SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        const bool counterSignature = attribute.oid == kCounterSignatureOid;
        if (!counterSignature && attribute.oid != kTimeStampTokenOid) continue;
        part_ = counterSignature ? "counter-signature" : "time-stamp";
        std::optional<ByteView> value = FirstValue(attribute);
        if (!value)
            return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr, "no value");
        int64_t stamped = 0;
        const uint32_t status = counterSignature
                                    ? VerifyCounterSignature(*value, signer, message, &stamped)
                                    : VerifyTimeStampToken(*value, signer, &stamped);
        if (status != kTrustSuccess) return status;
        // As for the time stamp that is reported, a later attribute wins.
        *time = stamped;
    }
    // Reset so that a later failure in the signer's own chain is not reported as belonging to a
    // time stamp.
    part_ = "signature";
    return kTrustSuccess;
}

uint32_t AuthenticodeVerifier::VerifyCounterSignature(ByteView value, const SignerInfo& signer,
                                                      const Pkcs7Message& message, int64_t* time) {
    // The attribute holds a bare signer structure, without content or certificates. What it signs
    // is the outer signature's value, so that value is passed as the content to
    // VerifySignerSignature.
    std::optional<SignerInfo> counterSigner = SignerInfo::FromDer(value);
    if (!counterSigner) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr, "does not decode");
    }
    // The counter-signer's certificate travels with the signature it counter-signs.
    const CertStore carried = message.Certificates();
    std::optional<Certificate> cert = carried.FindSubject(*counterSigner);
    if (!cert) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "its signer's certificate is not in the signature");
    }
    // Whatever the helper found, a refused digest included, is reported as an invalid time stamp:
    // the detailed cause would read as a fault of the main signature.
    if (VerifySignerSignature(*counterSigner, *cert, signer.SignatureValue()).status !=
        kTrustSuccess) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, X509Of(*cert),
                    "it does not sign this signature, or its own signature does not verify");
    }
    std::optional<int64_t> signingTime;
    // The time is taken from the signed attributes only, because the signature just verified
    // covers no others. The search ends at the first signing-time attribute, so if that one has no
    // value, a later one does not stand in for it.
    for (const SignerAttribute& attribute : counterSigner->AuthenticatedAttributes()) {
        if (attribute.oid != kSigningTimeOid) continue;
        std::optional<ByteView> first = FirstValue(attribute);
        if (first) signingTime = DecodeDerTime(*first);
        break;
    }
    if (!signingTime) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, X509Of(*cert),
                    "no signing time");
    }
    *time = *signingTime;
    // The counter-signer's chain is judged at the time it states, so its certificate may have
    // expired since then.
    return VerifyChain(*cert, carried, *signingTime, XKU_TIMESTAMP);
}

uint32_t AuthenticodeVerifier::VerifyTimeStampToken(ByteView value, const SignerInfo& signer,
                                                    int64_t* time) {
    std::optional<Pkcs7Message> token = Pkcs7Message::TokenFromDer(value);
    if (!token || token->ContentTypeOid() != kTstInfoOid) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "the token does not decode");
    }
    const ByteView encodedInfo = token->Content();
    // d2i_TS_TST_INFO moves the pointer it is given past what it read. The copy keeps
    // `encodedInfo` at the start of the content, which is needed again for the authority's
    // signature and for genTime.
    const unsigned char* cursor = encodedInfo.data;
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &cursor, static_cast<long>(encodedInfo.size)));
    if (!info) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "the token's content does not decode");
    }

    // The token must stamp this signature's value.
    const TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    // The const_casts are there because OpenSSL declares these getters with non-const parameters;
    // nothing is modified through them.
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(const_cast<TS_MSG_IMPRINT*>(imprint));
    const EVP_MD* md = algorithm ? EVP_get_digestbyobj(algorithm->algorithm) : nullptr;
    if (md != nullptr && IsRefusedDigest(EVP_MD_get_type(md))) {
        return Fail(kTrustEBadDigest, TrustCause::RefusedDigest, nullptr,
                    "message imprint " + DigestName(md));
    }
    const ByteView stamped =
        StringView(TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT*>(imprint)));
    // The imprint must be the digest of this signature's value, or a genuine token issued for some
    // other signature could be attached here. An unknown algorithm leaves `md` null and fails
    // before Digest is called.
    if (md == nullptr || !Equal(stamped, ByteView(Digest(md, signer.SignatureValue())))) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "the token stamps another signature");
    }

    // One authority vouches for the time: a second signer would go unchecked.
    if (token->SignerCount() != 1) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "the token has " + std::to_string(token->SignerCount()) +
                        " signers; a token has exactly one");
    }
    std::optional<SignerInfo> authority = token->Signer(0);
    const CertStore carried = token->Certificates();
    std::optional<Certificate> cert =
        authority ? carried.FindSubject(*authority) : std::optional<Certificate>();
    if (!cert) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, nullptr,
                    "the authority's certificate is not in the token");
    }
    // The authority signed the content bytes as the token carries them, so `encodedInfo` is passed
    // rather than a new encoding of the decoded `info`.
    if (VerifySignerSignature(*authority, *cert, encodedInfo).status != kTrustSuccess) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, X509Of(*cert),
                    "the authority's signature does not verify");
    }
    // The same genTime that the records show (TimeStampTokenGenTime).
    std::optional<TokenGenTime> genTime = TstInfoGenTime(encodedInfo);
    if (!genTime) {
        return Fail(kTrustETimeStamp, TrustCause::TimeStampInvalid, X509Of(*cert),
                    "no valid time: genTime must be a DER GeneralizedTime in UTC (Z)");
    }
    *time = genTime->seconds;
    return VerifyChain(*cert, carried, genTime->seconds, XKU_TIMESTAMP);
}

uint32_t AuthenticodeVerifier::VerifyChain(const Certificate& leaf, const CertStore& carried,
                                           std::optional<int64_t> time, uint32_t usage) {
    X509* leafCert = X509Of(leaf);
    // Certificates in this stack can only link the leaf to an issuer. Trust comes from `roots`
    // alone, so neither a carried certificate nor one from the "CA" store can end a chain by
    // itself.
    X509StackPtr untrusted = NewX509Stack(carried);
    X509StorePtr roots(X509_STORE_new());
    // Declared after the stack and the store because it keeps pointers to both: locals are
    // destroyed in reverse order, so the context goes first.
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (leafCert == nullptr || !untrusted || !roots || !ctx) {
        return Fail(kCertEChaining, TrustCause::ChainInvalid, leafCert);
    }
    // Only the store certificates that a chain could reach are decoded and
    // offered: a bundle of many roots costs a name comparison each.
    const ReachableAnchors reachable = Reachable(leaf, carried);
    // Has to come before the two loops below, since ReuseDecoded searches what this call adds to
    // `decoded_`.
    Remember(carried);
    for (const Certificate& cert : reachable.intermediates) {
        ReuseDecoded(cert);
        if (!PushCertificate(untrusted.get(), cert))
            return Fail(kCertEChaining, TrustCause::ChainInvalid, leafCert);
    }
    for (const Certificate& root : reachable.roots) {
        ReuseDecoded(root);
        // A root that does not decode is skipped rather than failing the check; a chain that
        // needed it then finds no trusted end. The store takes its own reference to each
        // certificate added.
        X509* x509 = X509Of(root);
        if (x509 != nullptr) X509_STORE_add_cert(roots.get(), x509);
    }
    if (X509_STORE_CTX_init(ctx.get(), roots.get(), leafCert, untrusted.get()) != 1) {
        return Fail(kCertEChaining, TrustCause::ChainInvalid, leafCert);
    }
    if (time) X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(*time));
    // The result is only kept here, not acted on, so that a chain that is both expired and
    // disallowed is reported as distrusted.
    const bool verified = X509_verify_cert(ctx.get()) == 1;

    // Distrust wins over every other finding, for the chain as far as it was
    // built (the leaf at least).
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    if (!anchors_.disallowed.Certificates().empty()) {
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            if (anchors_.disallowed.Contains(ShareCertificate(sk_X509_value(chain, i)))) {
                return Fail(kTrustEExplicitDistrust, TrustCause::ExplicitlyDistrusted,
                            sk_X509_value(chain, i));
            }
        }
    }
    if (!verified) return FailChain(ctx.get());
    // Both checks below rely on a complete chain, with the leaf first and the trust anchor last,
    // so they come after the test of `verified`.
    if (X509* refused = FirstRefusedSignature(chain)) {
        return Fail(kTrustECertSignature, TrustCause::RefusedCertificateDigest, refused);
    }
    if (X509* refusing = FirstRefusingUsage(chain, usage)) {
        return Fail(kCertEWrongUsage, TrustCause::WrongUsage, refusing,
                    usage == XKU_CODE_SIGN ? "code signing" : "time stamping");
    }
    return sk_X509_num(chain) > 0 ? kTrustSuccess
                                  : Fail(kCertEChaining, TrustCause::ChainInvalid, leafCert);
}

// `decoded_` releases one reference for each entry, so each certificate gains one here and
// outlives the message that carried it. A signature and its counter-signature share one set of
// carried certificates, which is then entered twice; that costs only extra comparisons.
void AuthenticodeVerifier::Remember(const CertStore& carried) {
    for (const Certificate& cert : carried.Certificates()) {
        X509* x509 = X509Of(cert);
        if (x509 == nullptr || X509_up_ref(x509) != 1) continue;
        decoded_.emplace_back(x509);
    }
}

void AuthenticodeVerifier::ReuseDecoded(const Certificate& storeCert) {
    // Signatures carry their chain as often as not: decoding it again for the
    // store (most of the cost is its public key) would be wasted.
    std::optional<std::vector<uint8_t>> digest;
    for (const X509Ptr& known : decoded_) {
        // Computed inside the loop so that a store certificate is not hashed at all while nothing
        // has been remembered, and then kept for the remaining comparisons.
        if (!digest) digest = storeCert.Sha1Thumbprint();
        unsigned char knownDigest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!digest || X509_digest(known.get(), EVP_sha1(), knownDigest, &length) != 1) continue;
        if (ByteView(knownDigest, length).ToVector() == *digest) {
            ShareDecoded(storeCert, known.get());
            return;
        }
    }
}

uint32_t AuthenticodeVerifier::FailChain(X509_STORE_CTX* ctx) {
    const int error = X509_STORE_CTX_get_error(ctx);
    const Outcome outcome = ChainStatus(error);
    X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    // The root that is not trusted is the top of the chain as built.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    // OpenSSL's current certificate need not be the one to name here. With leaf, intermediate and
    // root built, the count is 3 and index 2, the root, is reported.
    if (outcome.status == kCertEUntrustedRoot && sk_X509_num(chain) > 0) {
        cert = sk_X509_value(chain, sk_X509_num(chain) - 1);
    }
    // The certificate pointers belong to `ctx`, which ends with VerifyChain. Fail turns them into
    // text and a thumbprint, so the stored failure does not depend on the context.
    const uint32_t status =
        Fail(outcome.status, outcome.cause, cert, X509_verify_cert_error_string(error));
    // What is missing is the issuer that this certificate names.
    if (cert != nullptr && failure_.issuer.empty() && outcome.cause == TrustCause::IssuerNotFound) {
        failure_.issuer = NameText(ShareCertificate(cert).IssuerDisplayName());
    }
    return status;
}

// Collects every store certificate that could take part in a chain, by following issuer names
// upwards until no new one turns up. Names only narrow the choice: signatures and validity are
// left to X509_verify_cert. The name pointers are borrowed from the leaf, the carried certificates
// and the stores, which outlive the call.
AuthenticodeVerifier::ReachableAnchors AuthenticodeVerifier::Reachable(
    const Certificate& leaf, const CertStore& carried) const {
    // The names a chain may ask an issuer for: the issuers of the leaf, of the
    // carried certificates and of every store certificate taken so far. A
    // store certificate's subject is decoded only when its encoding may hold
    // one of them: most of a bundle is told apart by a word of the name.
    std::vector<const X509_NAME*> wanted;
    std::vector<std::vector<std::string>> words;
    const auto want = [&wanted, &words](const X509_NAME* name) {
        wanted.push_back(name);
        words.push_back(NameWordForms(name));
    };
    want(IssuerNameOf(leaf));
    for (const Certificate& cert : carried.Certificates()) want(IssuerNameOf(cert));
    const auto isWanted = [&wanted, &words](const Certificate& cert,
                                            const std::optional<std::string>& lowered) {
        // This filter may let too much through but does not turn away a possible match. A wanted
        // name without word forms lets every certificate pass, and the exact comparison below
        // still decides; only the saving is lost.
        const bool mayBe = std::any_of(
            words.begin(), words.end(),
            [&lowered](const std::vector<std::string>& w) { return MayHoldWord(lowered, w); });
        if (!mayBe) return false;
        const X509_NAME* name = SubjectNameOf(cert);
        return name != nullptr &&
               std::any_of(wanted.begin(), wanted.end(), [name](const X509_NAME* w) {
                   return w != nullptr && X509_NAME_cmp(w, name) == 0;
               });
    };
    // Done once per store, as the loop below asks about the same subjects in each pass. Entry i
    // belongs to certificate i, an order that `take` relies on.
    const auto lowerAll = [](const CertStore& store) {
        std::vector<std::optional<std::string>> lowered;
        lowered.reserve(store.Certificates().size());
        for (const Certificate& cert : store.Certificates())
            lowered.push_back(LoweredSubjectOf(cert));
        return lowered;
    };
    const std::vector<std::optional<std::string>> intermediateSubjects =
        lowerAll(anchors_.intermediates);
    const std::vector<std::optional<std::string>> rootSubjects = lowerAll(anchors_.roots);
    std::vector<bool> takenIntermediate(anchors_.intermediates.Certificates().size());
    std::vector<bool> takenRoot(anchors_.roots.Certificates().size());
    const auto take = [&](const CertStore& store,
                          const std::vector<std::optional<std::string>>& subjects,
                          std::vector<bool>* taken) {
        bool grew = false;
        // Certificates that share a wanted subject are all taken, for example an old and a renewed
        // one, which leaves the choice to OpenSSL. The `taken` flag keeps a certificate from being
        // added twice, and since flags are only ever set, the passes must come to an end.
        for (std::size_t i = 0; i < taken->size(); ++i) {
            const Certificate& cert = store.Certificates()[i];
            if ((*taken)[i] || !isWanted(cert, subjects[i])) continue;
            (*taken)[i] = true;
            want(IssuerNameOf(cert));
            grew = true;
        }
        return grew;
    };
    // Example: the leaf names A, the "CA" store holds B then A, A names B, and B names root R.
    // Pass 1 skips B, takes A and now wants B; R is not wanted yet. Pass 2 takes B, then R from
    // the roots. Pass 3 takes nothing and the loop ends.
    for (bool grew = true; grew;) {
        grew = take(anchors_.intermediates, intermediateSubjects, &takenIntermediate);
        // The call stands to the left of `||` on purpose: the other way round, a pass that took an
        // intermediate would skip the roots.
        grew = take(anchors_.roots, rootSubjects, &takenRoot) || grew;
    }
    // In store order, as the whole stores would have offered them.
    const auto inOrder = [](const CertStore& store, const std::vector<bool>& taken) {
        std::vector<Certificate> certs;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (taken[i]) certs.push_back(store.Certificates()[i]);
        }
        return certs;
    };
    // The order must match the fields of ReachableAnchors. Both have the same type, so swapping
    // them would still compile and would turn intermediates into trust anchors.
    return {inOrder(anchors_.roots, takenRoot), inOrder(anchors_.intermediates, takenIntermediate)};
}

uint32_t AuthenticodeVerifier::VerifyNested(const SignerInfo& signer, int depth) {
    for (const SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.oid != kNestedSignatureOid) continue;
        // Each value is a signature of its own, so all of them are checked, unlike a time stamp
        // attribute, of which the first value is read. The number set below is the one Verify
        // would assign next, so a failure before Verify is reached still names the right
        // signature.
        for (const std::vector<uint8_t>& value : attribute.values) {
            // A signature nested deeper than is followed cannot be checked.
            signature_ = checked_ + 1;
            // Too deep a signature fails the whole check instead of being skipped, because
            // skipping would accept it unchecked. The test comes before decoding and also bounds
            // the recursion through Verify.
            if (depth + 1 > kMaxSignatureNesting) {
                return Fail(kCryptEBadMessage, TrustCause::NestedTooDeep, nullptr);
            }
            std::optional<Pkcs7Message> nested = Pkcs7Message::FromDer(value);
            if (!nested) return Fail(kCryptEBadMessage, TrustCause::NestedUndecodable, nullptr);
            // The nested signature goes through the full sequence, with its own time stamps and
            // chain. Digests and certificates from the outer levels are reused through `digests_`
            // and `decoded_`.
            const uint32_t status = Verify(*nested, depth + 1);
            if (status != kTrustSuccess) return status;
        }
    }
    return kTrustSuccess;
}

}  // namespace verifier
