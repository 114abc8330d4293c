/*
 * Reads a PKCS #7 signer through OpenSSL, giving identifiers as dotted text, attribute values as
 * DER copies and the signature as a view. FromDer decodes a signer and owns it, while ViewSigner
 * borrows one from a message; the accessors reach either through SignerOf.
 */
#include "verifier/SignerInfo.h"

#include <openssl/objects.h>

#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {
namespace {

// A null stack counts as -1, so a signer without attributes gives an empty list.
std::vector<SignerAttribute> Attributes(const STACK_OF(X509_ATTRIBUTE) * attributes) {
    std::vector<SignerAttribute> result;
    const int count = sk_X509_ATTRIBUTE_num(attributes);
    for (int i = 0; i < count; ++i) {
        const X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        SignerAttribute entry;
        entry.oid = OidText(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)));
        const int values = X509_ATTRIBUTE_count(attribute);
        for (int v = 0; v < values; ++v) {
            const ASN1_TYPE* value =
                X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), v);
            // A null pointer makes i2d_ASN1_TYPE allocate the buffer, which then has to be freed
            // here.
            unsigned char* der = nullptr;
            const int length = i2d_ASN1_TYPE(value, &der);
            if (length <= 0) {
                // An empty entry stands in for a value that cannot be encoded, so the later values
                // keep their positions.
                entry.values.emplace_back();
                continue;
            }
            OpenSslBytes owned(der);
            entry.values.emplace_back(der, der + length);
        }
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace

std::string OidText(const ASN1_OBJECT* oid) {
    if (oid == nullptr) return {};
    char buffer[128];
    // The final 1 asks for dotted digits even where OpenSSL knows a name. The length returned is
    // that of the full text, even when the buffer cut it short: 127 characters fit with their
    // terminator, while 128 take the second call with 129 bytes.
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
    // The raw pointer is taken before the move, which leaves the smart pointer empty.
    impl->signer = signer.get();
    impl->owned = std::move(signer);
    return SignerInfo(std::move(impl));
}

// No owner is set, so the message that holds the signer must outlive the result.
SignerInfo ViewSigner(const PKCS7_SIGNER_INFO* signer) {
    return SignerInfo(std::make_shared<SignerInfoImpl>(SignerInfoImpl{nullptr, signer}));
}

std::string SignerInfo::DigestAlgorithmOid() const {
    const X509_ALGOR* algorithm = SignerOf(*this)->digest_alg;
    if (algorithm == nullptr) return {};
    return OidText(algorithm->algorithm);
}

std::vector<SignerAttribute> SignerInfo::AuthenticatedAttributes() const {
    return Attributes(SignerOf(*this)->auth_attr);
}

std::vector<SignerAttribute> SignerInfo::UnauthenticatedAttributes() const {
    return Attributes(SignerOf(*this)->unauth_attr);
}

// The view points into the decoded signer and must not outlive it.
ByteView SignerInfo::SignatureValue() const {
    const ASN1_OCTET_STRING* value = SignerOf(*this)->enc_digest;
    if (value == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(value),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
}

}  // namespace verifier
