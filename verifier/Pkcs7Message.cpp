#include "verifier/Pkcs7Message.h"

#include <openssl/pkcs7.h>

#include "verifier/detail/CertStoreImpl.h"
#include "verifier/detail/OpenSslPtr.h"
#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {

struct Pkcs7Message::Impl {
    Pkcs7Ptr message;
};

std::optional<Pkcs7Message> Pkcs7Message::FromDer(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size)));
    if (!message || !PKCS7_type_is_signed(message.get())) return std::nullopt;
    const PKCS7_SIGNED* sign = message->d.sign;
    if (sign == nullptr || sign->contents == nullptr) return std::nullopt;
    return Pkcs7Message(std::make_shared<Impl>(Impl{std::move(message)}));
}

int Pkcs7Message::SignerCount() const {
    return sk_PKCS7_SIGNER_INFO_num(impl_->message->d.sign->signer_info);
}

std::optional<SignerInfo> Pkcs7Message::Signer(int index) const {
    if (index < 0 || index >= SignerCount()) return std::nullopt;
    const PKCS7_SIGNER_INFO* signer =
        sk_PKCS7_SIGNER_INFO_value(impl_->message->d.sign->signer_info, index);
    if (signer == nullptr) return std::nullopt;
    return ViewSigner(signer);
}

CertStore Pkcs7Message::Certificates() const {
    return CertStoreFromStack(impl_->message->d.sign->cert);
}

std::string Pkcs7Message::ContentTypeOid() const {
    return OidText(impl_->message->d.sign->contents->type);
}

ByteView Pkcs7Message::Content() const {
    PKCS7* contents = impl_->message->d.sign->contents;
    const ASN1_STRING* value = nullptr;
    if (PKCS7_type_is_data(contents)) {
        value = contents->d.data;
    } else if (PKCS7_type_is_other(contents) && contents->d.other != nullptr) {
        const ASN1_TYPE* other = contents->d.other;
        // A structure is kept as its whole encoding; a string as its octets.
        if (other->type == V_ASN1_SEQUENCE || other->type == V_ASN1_OCTET_STRING) {
            value = other->value.asn1_string;
        }
    }
    if (value == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(value),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
}

}  // namespace verifier
