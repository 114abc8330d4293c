// Certificate facts from a certificate context: CertGetNameStringW,
// CertFindExtension with CryptDecodeObject, CertGetCertificateContextProperty.
#include "verifier/Certificate.h"

#include <cstring>

#include "verifier/win32/CryptoApi.h"

namespace verifier {
namespace {

constexpr DWORD kNameUnits = 1024;
constexpr DWORD kPropertyBytes = 256;

// The pointer is borrowed: it is valid only while some copy of the Certificate keeps the context
// alive.
PCCERT_CONTEXT ContextOf(const Certificate& cert) { return cert.Impl().context; }

std::vector<uint8_t> Bytes(const BYTE* data, DWORD size) {
    return std::vector<uint8_t>(data, data + size);
}

// Flags choose whose name is read: 0 for the subject, CERT_NAME_ISSUER_FLAG for the issuer.
std::optional<std::u16string> DisplayName(PCCERT_CONTEXT context, DWORD flags) {
    wchar_t name[kNameUnits] = {};
    const DWORD units = CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                                           name, kNameUnits);
    // The count includes the terminating zero, so a certificate without a name yields 1 and an
    // empty string, not nullopt.
    if (units == 0) return std::nullopt;
    return std::u16string(name, name + wcsnlen(name, kNameUnits));
}

// The result points into the context and must not outlive it. It is null when the certificate
// lacks the extension.
const CERT_EXTENSION* FindExtension(PCCERT_CONTEXT context, const char* oid) {
    const CERT_INFO* info = context->pCertInfo;
    return CertFindExtension(oid, info->cExtension, info->rgExtension);
}

}  // namespace

std::vector<uint8_t> Certificate::SerialBytes() const {
    // The system holds the serial least significant byte first.
    const CRYPT_INTEGER_BLOB& serial = ContextOf(*this)->pCertInfo->SerialNumber;
    std::vector<uint8_t> bytes(serial.pbData, serial.pbData + serial.cbData);
    // Reversed to the order in which serials are written: 0x0102 is held as 02 01 and returned as
    // 01 02.
    return std::vector<uint8_t>(bytes.rbegin(), bytes.rend());
}

std::optional<std::u16string> Certificate::SubjectDisplayName() const {
    return DisplayName(ContextOf(*this), 0);
}

std::optional<std::u16string> Certificate::IssuerDisplayName() const {
    return DisplayName(ContextOf(*this), CERT_NAME_ISSUER_FLAG);
}

std::optional<std::vector<uint8_t>> Certificate::SubjectKeyId() const {
    const CERT_EXTENSION* extension = FindExtension(ContextOf(*this), szOID_SUBJECT_KEY_IDENTIFIER);
    if (extension == nullptr) return std::nullopt;
    // Room for the blob alone: with CRYPT_DECODE_NOCOPY_FLAG its bytes stay
    // in the extension's value.
    union {
        CRYPT_DATA_BLOB blob;
        BYTE area[sizeof(CRYPT_DATA_BLOB) + 4];
    } decoded{};
    // On input the size is the room offered, on output what was used. If the decoded structure
    // needs more than the union, the call fails and the identifier counts as absent.
    DWORD size = sizeof(decoded);
    if (!CryptDecodeObject(kEncoding, szOID_SUBJECT_KEY_IDENTIFIER, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_NOCOPY_FLAG, &decoded, &size)) {
        return std::nullopt;
    }
    // The blob still points into the certificate's extension, so the bytes are copied before they
    // leave this method.
    return Bytes(decoded.blob.pbData, decoded.blob.cbData);
}

std::optional<std::vector<uint8_t>> Certificate::AuthorityKeyId() const {
    const CERT_EXTENSION* extension =
        FindExtension(ContextOf(*this), szOID_AUTHORITY_KEY_IDENTIFIER2);
    if (extension == nullptr) return std::nullopt;
    // One structure and no room beyond it: an identifier that also names the
    // issuer does not fit and gives nothing.
    CERT_AUTHORITY_KEY_ID2_INFO decoded{};
    DWORD size = sizeof(decoded);
    if (!CryptDecodeObject(kEncoding, szOID_AUTHORITY_KEY_IDENTIFIER2, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_NOCOPY_FLAG, &decoded, &size)) {
        return std::nullopt;
    }
    // An extension that decodes but carries no key identifier gives an empty vector, which callers
    // must tell apart from nullopt.
    return Bytes(decoded.KeyId.pbData, decoded.KeyId.cbData);
}

std::optional<std::vector<uint8_t>> Certificate::Sha1Thumbprint() const {
    BYTE hash[kPropertyBytes] = {};
    DWORD size = sizeof(hash);
    // The call replaces size, the room in the buffer, with the length written. A SHA-1 hash takes
    // 20 of the 256 bytes, and only those 20 are returned.
    if (!CertGetCertificateContextProperty(ContextOf(*this), CERT_SHA1_HASH_PROP_ID, hash, &size)) {
        return std::nullopt;
    }
    return Bytes(hash, size);
}

std::optional<int64_t> Certificate::NotAfter() const {
    // A fraction of a second is dropped by rounding down, so the time is never later than the one
    // in the certificate.
    return UnixSeconds(ContextOf(*this)->pCertInfo->NotAfter);
}

// The system decodes the names: nothing is saved by ruling one out here.
bool Certificate::SubjectMayRead(const std::string&) const { return true; }

// Compares the whole encoding, signature included, so two certificates for the same name and key
// still differ if they were issued separately. The lengths are compared first: with unequal ones
// memcmp could read past the shorter encoding.
bool Certificate::SameAs(const Certificate& other) const {
    PCCERT_CONTEXT left = ContextOf(*this);
    PCCERT_CONTEXT right = ContextOf(other);
    return left->cbCertEncoded == right->cbCertEncoded &&
           std::memcmp(left->pbCertEncoded, right->pbCertEncoded, left->cbCertEncoded) == 0;
}

}  // namespace verifier
