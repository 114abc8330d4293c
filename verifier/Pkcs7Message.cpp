/*
 * Decodes DER into one of two OpenSSL forms, PKCS7 or CMS, and answers the same questions from
 * whichever one it holds. The two factories let a message through only when it is signed data with
 * its content present, and the accessors rely on that instead of checking again. Each accessor
 * tests the CMS handle first and otherwise reads the PKCS7 one. Content is handed out as a view
 * into the decoded object, which the shared Impl keeps alive.
 */
#include "verifier/Pkcs7Message.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

#include "verifier/detail/CertStoreImpl.h"
#include "verifier/detail/OpenSslPtr.h"
#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {

// One of the two: a PKCS #7 message (signatures) or a CMS one (tokens).
struct Pkcs7Message::Impl {
    Pkcs7Ptr message;
    CmsPtr cms;
};

namespace {

// Borrows the string's octets without copying them; a null string gives an empty view.
ByteView StringView(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(value),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
}

}  // namespace

std::optional<Pkcs7Message> Pkcs7Message::FromDer(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size)));
    if (!message || !PKCS7_type_is_signed(message.get())) return std::nullopt;
    // The type test looks only at the content type, so the body and its inner content are checked
    // too: ContentTypeOid() and Content() dereference both.
    const PKCS7_SIGNED* sign = message->d.sign;
    if (sign == nullptr || sign->contents == nullptr) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->message = std::move(message);
    return Pkcs7Message(std::move(impl));
}

std::optional<Pkcs7Message> Pkcs7Message::TokenFromDer(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size)));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return std::nullopt;
    // A detached message has a null content here. Refusing it lets Content() dereference this
    // pointer.
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content == nullptr || *content == nullptr) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->cms = std::move(cms);
    return Pkcs7Message(std::move(impl));
}

int Pkcs7Message::SignerCount() const {
    if (impl_->cms) return sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(impl_->cms.get()));
    return sk_PKCS7_SIGNER_INFO_num(impl_->message->d.sign->signer_info);
}

std::optional<SignerInfo> Pkcs7Message::Signer(int index) const {
    // OpenSSL counts a null stack as -1, so even index 0 is refused when there is no signer list.
    if (index < 0 || index >= SignerCount()) return std::nullopt;
    if (impl_->cms) {
        CMS_SignerInfo* signer =
            sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(impl_->cms.get()), index);
        if (signer == nullptr) return std::nullopt;
        return ViewCmsSigner(signer);
    }
    const PKCS7_SIGNER_INFO* signer =
        sk_PKCS7_SIGNER_INFO_value(impl_->message->d.sign->signer_info, index);
    if (signer == nullptr) return std::nullopt;
    return ViewSigner(signer);
}

CertStore Pkcs7Message::Certificates() const {
    if (impl_->cms) {
        // The X.509 choices only, each with a reference of its own.
        X509StackPtr certs(CMS_get1_certs(impl_->cms.get()));
        return CertStoreFromStack(certs.get());
    }
    // This stack still belongs to the message, so it is not freed here as the CMS one is.
    return CertStoreFromStack(impl_->message->d.sign->cert);
}

std::string Pkcs7Message::ContentTypeOid() const {
    if (impl_->cms) return OidText(CMS_get0_eContentType(impl_->cms.get()));
    return OidText(impl_->message->d.sign->contents->type);
}

ByteView Pkcs7Message::Content() const {
    if (impl_->cms) return StringView(*CMS_get0_content(impl_->cms.get()));
    PKCS7* contents = impl_->message->d.sign->contents;
    const ASN1_STRING* value = nullptr;
    if (PKCS7_type_is_data(contents)) {
        value = contents->d.data;
    } else if (PKCS7_type_is_other(contents) && contents->d.other != nullptr) {
        // The value is a union: its tag must be tested before the string member is read. Other
        // tags leave the view empty.
        const ASN1_TYPE* other = contents->d.other;
        // A structure is kept as its whole encoding; a string as its octets.
        if (other->type == V_ASN1_SEQUENCE || other->type == V_ASN1_OCTET_STRING) {
            value = other->value.asn1_string;
        }
    }
    return StringView(value);
}

}  // namespace verifier
