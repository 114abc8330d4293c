/*
 * Decodes signed PKCS #7 and CMS messages and hands out their signers, certificates and content
 * through one interface. FromDer reads a signature and, if OpenSSL refuses it, retries on a copy
 * that WithoutOtherCertificateChoices re-encodes with X.509 certificates only; TokenFromDer reads
 * a CMS token. Both check the structure before they build a Pkcs7Message, and the accessors rely
 * on those checks when they follow pointers without testing them. Signers and content are views
 * into the decoded message, so it must outlive them.
 */
#include "verifier/Pkcs7Message.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

#include <vector>

#include "verifier/detail/CertStoreImpl.h"
#include "verifier/detail/CertificateChoices.h"
#include "verifier/detail/OpenSslPtr.h"
#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {

// One of the two: a PKCS #7 message (signatures) or a CMS one (tokens).
struct Pkcs7Message::Impl {
    // The accessors test `cms` first, so `message` must be set whenever `cms` is null.
    Pkcs7Ptr message;
    CmsPtr cms;
};

namespace {

// One DER element's header: where its content starts and how long it is.
struct Header {
    int tagByte = 0;
    const unsigned char* content = nullptr;
    long length = 0;
};

bool ReadHeader(const unsigned char* at, const unsigned char* end, Header* header) {
    if (at >= end) return false;
    const unsigned char* cursor = at;
    int tag = 0;
    int objectClass = 0;
    const int kind = ASN1_get_object(&cursor, &header->length, &tag, &objectClass, end - at);
    // 0x80 marks a malformed header or a length that runs past `end`; 0x21 is a constructed
    // element of indefinite length, whose end the header does not give. With both refused, content
    // + length stays within `end`, which the callers' pointer steps rely on.
    if ((kind & 0x80) != 0 || kind == 0x21) return false;
    // Only the first identifier octet is kept, enough to compare with one-octet tags such as 0x30
    // and 0xA0.
    header->tagByte = *at;
    header->content = cursor;
    return true;
}

// Writes tag, DER length and content. A length below 0x80 is its own single octet; a longer one is
// a count octet followed by the length, high byte first. For 300 (0x012C) the loop stores 2C, 01
// and count becomes 2, so 82 01 2C is written.
void AppendElement(int tagByte, const std::vector<uint8_t>& content, std::vector<uint8_t>* out) {
    out->push_back(static_cast<uint8_t>(tagByte));
    const std::size_t length = content.size();
    if (length < 0x80) {
        out->push_back(static_cast<uint8_t>(length));
    } else {
        uint8_t bytes[sizeof(std::size_t)];
        int count = 0;
        for (std::size_t rest = length; rest != 0; rest >>= 8) bytes[count++] = rest & 0xFF;
        out->push_back(static_cast<uint8_t>(0x80 | count));
        while (count > 0) out->push_back(bytes[--count]);
    }
    out->insert(out->end(), content.begin(), content.end());
}

constexpr int kSequence = 0x30;
constexpr int kCertificatesTag = 0xA0;  // [0] IMPLICIT SET OF CertificateChoices

// SignedData's content with only the X.509 choices (SEQUENCE) kept in its
// certificates; nullopt when it has no other choice or is not SignedData.
std::optional<std::vector<uint8_t>> X509ChoicesOnly(const unsigned char* at,
                                                    const unsigned char* end) {
    std::vector<uint8_t> out;
    bool dropped = false;
    // Position counts as well as tag, so an 0xA0 element elsewhere is not taken for the
    // certificates. The other fields are copied byte for byte, which keeps the signer infos and
    // the signed content unchanged.
    for (int field = 0; at < end; ++field) {
        Header header;
        if (!ReadHeader(at, end, &header)) return std::nullopt;
        const unsigned char* next = header.content + header.length;
        // version, digestAlgorithms, contentInfo, then the certificates.
        if (field == 3 && header.tagByte == kCertificatesTag) {
            std::vector<uint8_t> kept;
            for (const unsigned char* choice = header.content; choice < next;) {
                Header item;
                if (!ReadHeader(choice, next, &item)) return std::nullopt;
                const unsigned char* after = item.content + item.length;
                if (item.tagByte == kSequence) {
                    // Copied from `choice`, not item.content, so the certificate keeps its own
                    // header.
                    kept.insert(kept.end(), choice, after);
                } else {
                    dropped = true;
                }
                choice = after;
            }
            AppendElement(kCertificatesTag, kept, &out);
        } else {
            out.insert(out.end(), at, next);
        }
        at = next;
    }
    // With nothing left out, a second decode would meet the same certificates; nullopt spares the
    // caller that attempt.
    if (!dropped) return std::nullopt;
    return out;
}

}  // namespace

// Neither the signer's signature nor the content covers the certificates set,
// so leaving its other choices out changes nothing that is verified.
std::optional<std::vector<uint8_t>> WithoutOtherCertificateChoices(ByteView der) {
    const unsigned char* end = der.data + der.size;
    // The way down is ContentInfo SEQUENCE, content type, [0] EXPLICIT, SignedData SEQUENCE. Each
    // step is bounded by the end of the element around it, not by the end of `der`.
    Header info, type, explicitTag, signedData;
    if (!ReadHeader(der.data, end, &info) || info.tagByte != kSequence) return std::nullopt;
    const unsigned char* infoEnd = info.content + info.length;
    // The type is not compared here: its bytes are carried over, and FromDer checks the type once
    // the result is decoded.
    if (!ReadHeader(info.content, infoEnd, &type)) return std::nullopt;
    const unsigned char* afterType = type.content + type.length;
    if (!ReadHeader(afterType, infoEnd, &explicitTag) || explicitTag.tagByte != 0xA0) {
        return std::nullopt;
    }
    const unsigned char* explicitEnd = explicitTag.content + explicitTag.length;
    if (!ReadHeader(explicitTag.content, explicitEnd, &signedData) ||
        signedData.tagByte != kSequence) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> content =
        X509ChoicesOnly(signedData.content, signedData.content + signedData.length);
    if (!content) return std::nullopt;
    // Rebuilt from the inside out, as each enclosing length depends on the size of what it holds:
    // dropping a 200-byte choice changes the lengths of the certificates, SignedData, [0] and
    // ContentInfo alike.
    std::vector<uint8_t> sequence;
    AppendElement(kSequence, *content, &sequence);
    std::vector<uint8_t> explicitContent;
    AppendElement(0xA0, sequence, &explicitContent);
    // Starts with the content type element as it stood, header included; the new [0] element
    // follows it.
    std::vector<uint8_t> body(der.data + (info.content - der.data), afterType);
    body.insert(body.end(), explicitContent.begin(), explicitContent.end());
    std::vector<uint8_t> result;
    AppendElement(kSequence, body, &result);
    return result;
}

namespace {

Pkcs7Ptr DecodePkcs7(ByteView der) {
    const unsigned char* cursor = der.data;
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size)));
}

ByteView StringView(const ASN1_STRING* value) {
    if (value == nullptr) return {};
    return ByteView(ASN1_STRING_get0_data(value),
                    static_cast<std::size_t>(ASN1_STRING_length(value)));
}

}  // namespace

std::optional<Pkcs7Message> Pkcs7Message::FromDer(ByteView der) {
    OpenSslErrorScope errors;
    Pkcs7Ptr message = DecodePkcs7(der);
    // PKCS #7 knows X.509 certificates only; CMS cannot take an Authenticode
    // content. A signature that also carries another certificate choice is
    // decoded without it.
    if (!message) {
        if (std::optional<std::vector<uint8_t>> filtered = WithoutOtherCertificateChoices(der)) {
            // `filtered` ends with this block; the decoded message keeps copies of its own and
            // does not point back into it.
            message = DecodePkcs7(ByteView(*filtered));
        }
    }
    // The type is tested before d.sign is read, because `d` is a union whose valid member depends
    // on the type.
    if (!message || !PKCS7_type_is_signed(message.get())) return std::nullopt;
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
    // This is the address of the content slot; a null inside it means detached content. Such a
    // token is refused, so Content() can dereference both levels.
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

// The returned SignerInfo holds a bare pointer into this message and must not be used after the
// message is gone.
std::optional<SignerInfo> Pkcs7Message::Signer(int index) const {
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
    return CertStoreFromStack(impl_->message->d.sign->cert);
}

std::string Pkcs7Message::ContentTypeOid() const {
    if (impl_->cms) return OidText(CMS_get0_eContentType(impl_->cms.get()));
    return OidText(impl_->message->d.sign->contents->type);
}

ByteView Pkcs7Message::Content() const {
    if (impl_->cms) return StringView(*CMS_get0_content(impl_->cms.get()));
    // This `d` is a union too: plain data sits in d.data, while a type outside the PKCS #7 set,
    // such as Authenticode's, sits in d.other. Other cases leave `value` null and give an empty
    // view.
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
    return StringView(value);
}

}  // namespace verifier
