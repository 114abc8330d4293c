/*
 * Reads one signer's digest algorithm, attributes, signature value and certificate identifier,
 * whether it comes from PKCS #7 or CMS. A SignerInfo made by FromDer owns its decoded structure,
 * while ViewSigner and ViewCmsSigner wrap a pointer that stays the message's. Readers pick the
 * library's form by testing impl.cms; when it is null, impl.signer must be set. Attributes of both
 * forms are first gathered into one stack type, so a single conversion turns them into
 * SignerAttribute copies.
 */
#include "verifier/SignerInfo.h"

#include <openssl/objects.h>

#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {
namespace {

SignerAttribute AttributeOf(const X509_ATTRIBUTE* attribute) {
    SignerAttribute entry;
    entry.oid = OidText(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)));
    const int values = X509_ATTRIBUTE_count(attribute);
    for (int v = 0; v < values; ++v) {
        const ASN1_TYPE* value =
            X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), v);
        unsigned char* der = nullptr;
        // With `der` null, OpenSSL allocates the buffer and leaves it to the caller to free.
        const int length = i2d_ASN1_TYPE(value, &der);
        if (length <= 0) {
            // An empty entry holds the place, so values[v] still matches the attribute's value v.
            entry.values.emplace_back();
            continue;
        }
        // Ownership is taken before the copy, so the buffer is released even if emplace_back
        // throws.
        OpenSslBytes owned(der);
        entry.values.emplace_back(der, der + length);
    }
    return entry;
}

std::vector<SignerAttribute> Attributes(const STACK_OF(X509_ATTRIBUTE) * attributes) {
    std::vector<SignerAttribute> result;
    // For a null stack OpenSSL returns -1, so the loop does not run and the list is empty.
    const int count = sk_X509_ATTRIBUTE_num(attributes);
    for (int i = 0; i < count; ++i)
        result.push_back(AttributeOf(sk_X509_ATTRIBUTE_value(attributes, i)));
    return result;
}

// CMS hands its attributes out one by one, in encoded order.
template <typename Count, typename Get>
AttributeStackPtr CmsAttributeStack(CMS_SignerInfo* signer, Count count, Get get) {
    AttributeStackPtr stack(sk_X509_ATTRIBUTE_new_null());
    if (!stack) return stack;
    const int total = count(signer);
    for (int i = 0; i < total; ++i) {
        // The pushed pointers are borrowed: the attributes stay the signer's, and freeing this
        // stack must leave them alone. A failed push gives a null stack rather than a partial
        // list.
        if (sk_X509_ATTRIBUTE_push(stack.get(), get(signer, i)) == 0) return AttributeStackPtr();
    }
    return stack;
}

// Builds a second stack over the same attributes, so both forms return the same pointer type.
// Absent attributes give an empty stack, not a null one.
AttributeStackPtr ViewOf(const STACK_OF(X509_ATTRIBUTE) * attributes) {
    AttributeStackPtr stack(sk_X509_ATTRIBUTE_new_null());
    if (!stack) return stack;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        if (sk_X509_ATTRIBUTE_push(stack.get(), sk_X509_ATTRIBUTE_value(attributes, i)) == 0) {
            return AttributeStackPtr();
        }
    }
    return stack;
}

AttributeStackPtr UnsignedAttributeStack(const SignerInfo& info) {
    const SignerInfoImpl& impl = info.Impl();
    if (impl.cms != nullptr) {
        return CmsAttributeStack(impl.cms, CMS_unsigned_get_attr_count, CMS_unsigned_get_attr);
    }
    return ViewOf(impl.signer->unauth_attr);
}

}  // namespace

std::string OidText(const ASN1_OBJECT* oid) {
    if (oid == nullptr) return {};
    char buffer[128];
    // The last argument asks for dotted numbers instead of a name. The result is the full text
    // length even when the buffer was too small: 127 characters fit with their terminator, while
    // 128 need the second call with a 129-byte string.
    const int length = OBJ_obj2txt(buffer, sizeof(buffer), oid, 1);
    if (length <= 0) return {};
    if (static_cast<std::size_t>(length) < sizeof(buffer)) return std::string(buffer, length);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(text.data(), static_cast<int>(text.size()), oid, 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<SignerInfo> SignerInfo::FromDer(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    SignerInfoPtr signer(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(der.size)));
    if (!signer) return std::nullopt;
    auto impl = std::make_shared<SignerInfoImpl>();
    // The raw pointer is read before the move, which leaves `signer` empty.
    impl->signer = signer.get();
    impl->owned = std::move(signer);
    return SignerInfo(std::move(impl));
}

SignerInfo ViewSigner(const PKCS7_SIGNER_INFO* signer) {
    auto impl = std::make_shared<SignerInfoImpl>();
    impl->signer = signer;
    return SignerInfo(std::move(impl));
}

SignerInfo ViewCmsSigner(CMS_SignerInfo* signer) {
    auto impl = std::make_shared<SignerInfoImpl>();
    impl->cms = signer;
    return SignerInfo(std::move(impl));
}

// The result points into the signer's structure and must not be freed.
const X509_ALGOR* SignerDigestAlgorithm(const SignerInfo& info) {
    const SignerInfoImpl& impl = info.Impl();
    if (impl.cms == nullptr) return impl.signer->digest_alg;
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(impl.cms, nullptr, nullptr, &digest, nullptr);
    return digest;
}

AttributeStackPtr SignedAttributeStack(const SignerInfo& info) {
    const SignerInfoImpl& impl = info.Impl();
    if (impl.cms != nullptr) {
        return CmsAttributeStack(impl.cms, CMS_signed_get_attr_count, CMS_signed_get_attr);
    }
    return ViewOf(impl.signer->auth_attr);
}

bool SignerNamesCertificate(const SignerInfo& info, X509* cert) {
    const SignerInfoImpl& impl = info.Impl();
    // CMS may name the certificate by issuer and serial or by key identifier; this call compares
    // whichever the signer carries and returns 0 on a match.
    if (impl.cms != nullptr) return CMS_SignerInfo_cert_cmp(impl.cms, cert) == 0;
    const PKCS7_ISSUER_AND_SERIAL* id = impl.signer->issuer_and_serial;
    if (id == nullptr || id->issuer == nullptr || id->serial == nullptr) return false;
    return X509_NAME_cmp(X509_get_issuer_name(cert), id->issuer) == 0 &&
           ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), id->serial) == 0;
}

std::string SignerInfo::DigestAlgorithmOid() const {
    const X509_ALGOR* algorithm = SignerDigestAlgorithm(*this);
    if (algorithm == nullptr) return {};
    return OidText(algorithm->algorithm);
}

std::vector<SignerAttribute> SignerInfo::AuthenticatedAttributes() const {
    // The temporary stack lives until the end of this statement, long enough because Attributes
    // copies what it reads.
    return Attributes(SignedAttributeStack(*this).get());
}

std::vector<SignerAttribute> SignerInfo::UnauthenticatedAttributes() const {
    return Attributes(UnsignedAttributeStack(*this).get());
}

// The view borrows the signer's buffer and is valid only as long as that structure.
ByteView SignerInfo::SignatureValue() const {
    const SignerInfoImpl& impl = Impl();
    const ASN1_OCTET_STRING* value =
        impl.cms != nullptr ? CMS_SignerInfo_get0_signature(impl.cms) : impl.signer->enc_digest;
    if (value == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(value),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
}

}  // namespace verifier
