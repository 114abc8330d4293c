/*
 * Reads X.509 certificates from DER or PEM and extracts the fields that identify them. FromFile
 * and FromDer put the parsed object behind a shared, constant implementation through
 * CertificateOf, and the accessors work on that object through X509Of. Variable-length fields are
 * copied out, so results do not depend on the certificate's lifetime. Most accessors report an
 * absent or undecodable field as nullopt, while SerialBytes uses an empty vector.
 */
#include "verifier/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iterator>

#include "platform/TextConvert.h"
#include "verifier/detail/Asn1TimeImpl.h"
#include "verifier/detail/CertificateImpl.h"

namespace verifier {
namespace {

struct AuthorityKeyIdDeleter {
    void operator()(AUTHORITY_KEYID* id) const { AUTHORITY_KEYID_free(id); }
};
struct OctetStringDeleter {
    void operator()(ASN1_OCTET_STRING* text) const { ASN1_OCTET_STRING_free(text); }
};

// Copies the content, so the result outlives the ASN.1 object that owns it.
std::vector<uint8_t> StringBytes(const ASN1_STRING* text) {
    const uint8_t* data = ASN1_STRING_get0_data(text);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(text));
}

// Returns a position within the name. For a name made of country, organization and common name the
// result is 2; without the common name it is 1, and with the country alone it is 0. Only a name
// with no entries gives -1.
int FirstIndexOf(const X509_NAME* name) {
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
        // The last argument is the position to search after, so -1 includes entry 0.
        int index = X509_NAME_get_index_by_NID(name, nid, -1);
        if (index >= 0) return index;
    }
    return X509_NAME_entry_count(name) > 0 ? 0 : -1;
}

std::optional<std::u16string> DisplayName(const X509_NAME* name) {
    OpenSslErrorScope errors;
    if (name == nullptr) return std::nullopt;
    const int index = FirstIndexOf(name);
    // A name without attributes reads as an empty string, which callers can tell from nullopt, the
    // sign of an unreadable value.
    if (index < 0) return std::u16string();
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    // The conversion allocated this buffer; from here it is released on every path, after the text
    // has been copied.
    OpenSslBytes owned(utf8);
    return platform::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(utf8), length));
}

}  // namespace

// Takes over the caller's reference. Copies of the returned Certificate share the one X509 object.
Certificate CertificateOf(X509Ptr cert) {
    return Certificate(std::make_shared<CertificateImpl>(CertificateImpl{std::move(cert)}));
}

Certificate ShareCertificate(X509* cert) {
    // The caller keeps its own reference; the X509Ptr below releases the one added here.
    X509_up_ref(cert);
    return CertificateOf(X509Ptr(cert));
}

std::optional<Certificate> Certificate::FromFile(const std::string& path) {
    OpenSslErrorScope errors;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // DER is tried first, and only bytes that do not parse as DER are searched for a PEM block.
    if (auto der = FromDer(bytes.data(), bytes.size())) return der;
    // The BIO reads straight from `bytes` without copying, so the vector has to outlive it.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return std::nullopt;
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return std::nullopt;
    return CertificateOf(std::move(cert));
}

std::optional<Certificate> Certificate::FromDer(const uint8_t* data, std::size_t size) {
    OpenSslErrorScope errors;
    // d2i_X509 advances the pointer it is given. The final position is not compared with the end,
    // so bytes after the certificate are ignored.
    const unsigned char* cursor = data;
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(size)));
    if (!cert) return std::nullopt;
    return CertificateOf(std::move(cert));
}

std::vector<uint8_t> Certificate::SerialBytes() const {
    OpenSslErrorScope errors;
    // The DER content keeps a leading zero byte that the integer value drops.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(X509Of(*this));
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer, which `owned` then releases.
    const int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0) return {};
    OpenSslBytes owned(der);
    const unsigned char* cursor = der;
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    // Steps the cursor over tag and length; bit 0x80 in the result marks a bad header. The
    // encoding 02 02 00 90 leaves the content 00 90, sign byte included.
    if (ASN1_get_object(&cursor, &contentLength, &tag, &objectClass, length) & 0x80) return {};
    return std::vector<uint8_t>(cursor, cursor + contentLength);
}

std::optional<std::u16string> Certificate::SubjectDisplayName() const {
    return DisplayName(X509_get_subject_name(X509Of(*this)));
}

std::optional<std::u16string> Certificate::IssuerDisplayName() const {
    return DisplayName(X509_get_issuer_name(X509Of(*this)));
}

std::optional<std::vector<uint8_t>> Certificate::SubjectKeyId() const {
    OpenSslErrorScope errors;
    int critical = 0;
    std::unique_ptr<ASN1_OCTET_STRING, OctetStringDeleter> id(static_cast<ASN1_OCTET_STRING*>(
        X509_get_ext_d2i(X509Of(*this), NID_subject_key_identifier, &critical, nullptr)));
    // Null covers an extension that is absent, repeated or undecodable; `critical` is not
    // consulted to tell these apart.
    if (!id) return std::nullopt;
    return StringBytes(id.get());
}

std::optional<std::vector<uint8_t>> Certificate::AuthorityKeyId() const {
    OpenSslErrorScope errors;
    int critical = 0;
    std::unique_ptr<AUTHORITY_KEYID, AuthorityKeyIdDeleter> id(static_cast<AUTHORITY_KEYID*>(
        X509_get_ext_d2i(X509Of(*this), NID_authority_key_identifier, &critical, nullptr)));
    if (!id || id->keyid == nullptr) return std::nullopt;
    if (id->issuer != nullptr || id->serial != nullptr) return std::nullopt;
    return StringBytes(id->keyid);
}

std::optional<std::vector<uint8_t>> Certificate::Sha1Thumbprint() const {
    // Sized for the largest digest OpenSSL produces, then cut to the 20 bytes SHA-1 writes.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (X509_digest(X509Of(*this), EVP_sha1(), digest.data(), &length) != 1) return std::nullopt;
    digest.resize(length);
    return digest;
}

std::optional<int64_t> Certificate::NotAfter() const {
    return Asn1TimeToUnix(X509_get0_notAfter(X509Of(*this)));
}

bool Certificate::SameAs(const Certificate& other) const {
    // Compares the certificates themselves, so two separately loaded copies of the same one are
    // equal.
    return X509_cmp(X509Of(*this), X509Of(other)) == 0;
}

}  // namespace verifier
