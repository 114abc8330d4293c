/*
 * Builds PKCS #7 signer information and rewrites the signatures of PE images in memory for the
 * trust tests. The image-editing functions share one path: the blob is cut out of the certificate
 * table and decoded, the OpenSSL structure is changed, and the result is encoded and written into
 * a copy of the image. The caller's image is never modified. The primary signer is not signed
 * again after an edit, so a change to what its signature covers leaves it invalid, while
 * unauthenticated attributes can be added freely. Input that cannot be read or decoded ends in an
 * exception, which fails the calling test.
 */
#include "tests/trust/SignerInfoBuilder.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/trust/TrustFixture.h"
#include "verifier/Oids.h"
#include "verifier/detail/OpenSslPtr.h"

namespace trust_fixture {
namespace {

// Reads little-endian. The checked access throws std::out_of_range for an offset past the end, and
// the top byte is widened first because shifting 0x80 or more by 24 would not fit an int.
uint32_t Read32(const Bytes& bytes, std::size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

// Overwrites four existing bytes, lowest first: 0x12345678 is stored as 78 56 34 12. The vector is
// never grown.
void Write32(Bytes* bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes->at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// File offset of the certificate-table directory entry (PE32 or PE32+).
std::size_t TableEntryOffset(const Bytes& image) {
    // The DOS header keeps the offset of the PE signature at 0x3C.
    const std::size_t pe = Read32(image, 0x3C);
    // Skips the 4-byte PE signature and the 20-byte file header.
    const std::size_t optional = pe + 24;
    const uint16_t magic = static_cast<uint16_t>(image.at(optional) | image.at(optional + 1) << 8);
    // Magic 0x20B marks PE32+, whose data directories start 16 bytes later than in PE32. The
    // certificate table is entry 4 of 8 bytes each. With the PE signature at 0x40, the result is
    // 216 for PE32 and 232 for PE32+.
    return optional + (magic == 0x20B ? 112 : 96) + 4 * 8;
}

using verifier::BioPtr;
using verifier::EvpPkeyPtr;
using verifier::OpenSslBytes;
using verifier::Pkcs7Ptr;
using verifier::SignerInfoPtr;
using verifier::X509Ptr;

BioPtr OpenPkiFile(const std::string& name) {
    BioPtr bio(BIO_new_file(PkiFile(name).c_str(), "r"));
    if (!bio) throw std::runtime_error("cannot open " + name);
    return bio;
}

X509Ptr LoadCert(const std::string& pkiName) {
    // The temporary BIO lives until the end of this statement, so the file stays open for the
    // parse and is closed right after it.
    X509Ptr cert(PEM_read_bio_X509(OpenPkiFile(pkiName + ".pem").get(), nullptr, nullptr, nullptr));
    if (!cert) throw std::runtime_error("bad certificate " + pkiName);
    return cert;
}

// Expects the key beside the certificate under the same name: "tsa" means tsa.pem and tsa.key.
// With no password callback given, an encrypted key would make OpenSSL prompt for its passphrase.
EvpPkeyPtr LoadKey(const std::string& pkiName) {
    EvpPkeyPtr key(
        PEM_read_bio_PrivateKey(OpenPkiFile(pkiName + ".key").get(), nullptr, nullptr, nullptr));
    if (!key) throw std::runtime_error("bad key " + pkiName);
    return key;
}

Pkcs7Ptr DecodeSignature(const Bytes& image) {
    Bytes blob = ExtractSignature(image);
    // The decoder advances the pointer it is given, so it gets a copy and the blob keeps its own
    // start.
    const unsigned char* cursor = blob.data();
    Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(blob.size())));
    if (!message) throw std::runtime_error("signature does not decode");
    return message;
}

template <typename T>
Bytes Encode(const T* object, int (*encode)(const T*, unsigned char**)) {
    // A null output pointer makes OpenSSL allocate the buffer. The owner below frees it even if
    // copying into the vector throws.
    unsigned char* encoded = nullptr;
    const int length = encode(object, &encoded);
    if (length <= 0) throw std::runtime_error("does not encode");
    OpenSslBytes owned(encoded);
    return Bytes(encoded, encoded + length);
}

// The object table knows no name for some identifiers: they are added to it.
int NidOf(const char* oid) {
    // An identifier added by an earlier call is found here, so it is created only once in a
    // process.
    const int nid = OBJ_txt2nid(oid);
    return nid != NID_undef ? nid : OBJ_create(oid, nullptr, nullptr);
}

// Takes the address of the stack pointer because a signer without attributes has none: the first
// attribute creates the stack. The stack then owns the decoded attribute.
void PushAttribute(STACK_OF(X509_ATTRIBUTE) * *attributes, const Bytes& der) {
    const unsigned char* cursor = der.data();
    X509_ATTRIBUTE* attribute = d2i_X509_ATTRIBUTE(nullptr, &cursor, static_cast<long>(der.size()));
    if (attribute == nullptr) throw std::runtime_error("attribute does not decode");
    if (*attributes == nullptr) *attributes = sk_X509_ATTRIBUTE_new_null();
    sk_X509_ATTRIBUTE_push(*attributes, attribute);
}

void RemoveTimeStamps(PKCS7_SIGNER_INFO* signer) {
    STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    // Runs backwards so that a deletion does not shift entries still to be visited. A missing
    // stack counts as -1, so the loop does not start.
    for (int i = sk_X509_ATTRIBUTE_num(attributes) - 1; i >= 0; --i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const int nid = OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute));
        char text[64];
        // The final 1 asks for the dotted number even where OpenSSL knows a name, which makes the
        // comparison with the token identifier reliable.
        OBJ_obj2txt(text, sizeof(text), X509_ATTRIBUTE_get0_object(attribute), 1);
        if (nid == NID_pkcs9_countersignature ||
            std::string(text) == verifier::kTimeStampTokenOid) {
            // Deleting only unlinks the attribute from the stack, so it has to be freed
            // separately.
            X509_ATTRIBUTE_free(sk_X509_ATTRIBUTE_delete(attributes, i));
        }
    }
}

}  // namespace

Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes ExtractSignature(const Bytes& image) {
    const std::size_t entry = TableEntryOffset(image);
    // Unlike the other data directories, this one holds a file offset rather than a virtual
    // address, so it indexes the image directly.
    const std::size_t table = Read32(image, entry);
    // The entry's length includes its own 8-byte header, hence the blob runs from table + 8 to
    // table + length.
    const std::size_t length = Read32(image, table);
    Bytes blob(image.begin() + table + 8, image.begin() + table + length);
    // The entry may be padded after the DER encoding: keep the encoding only.
    const unsigned char* cursor = blob.data();
    long content = 0;
    int tag = 0;
    int objectClass = 0;
    if (ASN1_get_object(&cursor, &content, &tag, &objectClass, static_cast<long>(blob.size())) &
        0x80) {
        throw std::runtime_error("signature is not DER");
    }
    // The cursor now stands behind the tag and length bytes. For a blob starting 30 82 05 00 that
    // is 4 bytes plus 1280 of content, so 1284 are kept.
    blob.resize(static_cast<std::size_t>(cursor - blob.data()) + static_cast<std::size_t>(content));
    return blob;
}

Bytes ReplaceSignature(const Bytes& image, const Bytes& signature) {
    const std::size_t entry = TableEntryOffset(image);
    const std::size_t table = Read32(image, entry);
    // Drops everything from the table onwards, including further entries and any data behind them.
    Bytes out(image.begin(), image.begin() + table);
    // Adds the 8-byte header and rounds up to a multiple of 8: a 64-byte signature gives 72, a
    // 70-byte one gives 80.
    const std::size_t padded = (signature.size() + 8 + 7) & ~static_cast<std::size_t>(7);
    Bytes header(8, 0);
    Write32(&header, 0, static_cast<uint32_t>(padded));
    header[4] = 0x00;
    header[5] = 0x02;  // revision 2.0
    header[6] = 0x02;  // PKCS #7 signed data
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), signature.begin(), signature.end());
    out.resize(table + padded, 0);
    // Only the size changes in the directory entry, as the table still starts at the same offset.
    // It must equal the single entry's length.
    Write32(&out, entry + 4, static_cast<uint32_t>(padded));
    return out;
}

struct SignerInfoBuilder::State {
    SignerInfoPtr signer{PKCS7_SIGNER_INFO_new()};
};

SignerInfoBuilder::SignerInfoBuilder(const std::string& pkiName)
    : state_(std::make_unique<State>()) {
    X509Ptr cert = LoadCert(pkiName);
    EvpPkeyPtr key = LoadKey(pkiName);
    // Records the certificate's issuer and serial, the digest algorithm and the key. OpenSSL keeps
    // its own copies or references, so the local certificate and key may go. No signature value is
    // computed here or in Der().
    if (PKCS7_SIGNER_INFO_set(state_->signer.get(), cert.get(), key.get(), EVP_sha256()) != 1) {
        throw std::runtime_error("signer info not set");
    }
}

// Defined here because the unique_ptr can destroy State only where that type is complete.
SignerInfoBuilder::~SignerInfoBuilder() = default;

// OpenSSL writes signed attributes in the order they were added, so the order of calls is visible
// in the encoding.
SignerInfoBuilder& SignerInfoBuilder::AddAuthenticated(const Bytes& attributeDer) {
    PushAttribute(&state_->signer.get()->auth_attr, attributeDer);
    return *this;
}

// These are written as a DER set, sorted by their encoding, so the order of calls does not decide
// the order in the result.
SignerInfoBuilder& SignerInfoBuilder::AddUnauthenticated(const Bytes& attributeDer) {
    PushAttribute(&state_->signer.get()->unauth_attr, attributeDer);
    return *this;
}

Bytes SignerInfoBuilder::Der() const {
    return Encode<PKCS7_SIGNER_INFO>(state_->signer.get(), i2d_PKCS7_SIGNER_INFO);
}

Bytes AddCounterSignature(const Bytes& image, const CounterSignatureOptions& options) {
    Pkcs7Ptr message = DecodeSignature(image);
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0);
    // Has to come before the new counter-signature is attached, or that would be removed as well.
    if (options.removeOtherTimeStamps) RemoveTimeStamps(signer);

    X509Ptr cert = LoadCert(options.signer);
    EvpPkeyPtr key = LoadKey(options.signer);
    SignerInfoPtr counter(PKCS7_SIGNER_INFO_new());
    PKCS7_SIGNER_INFO_set(counter.get(), cert.get(), key.get(), EVP_sha256());
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_contentType, V_ASN1_OBJECT,
                               OBJ_nid2obj(NID_pkcs7_data));
    // The attribute takes ownership of the new time value. UTCTime covers only the years 1950 to
    // 2049, so the signing time must lie in that range.
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                               ASN1_UTCTIME_set(nullptr, options.signingTime));
    // The counter-signature signs the signer's signature value.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(ASN1_STRING_get0_data(signer->enc_digest), ASN1_STRING_length(signer->enc_digest),
               digest, &digestLength, EVP_sha256(), nullptr);
    // Changed before signing, so the counter-signature over its own attributes still verifies and
    // only the digest comparison fails.
    if (options.corruptDigest) digest[0] ^= 0xFF;
    ASN1_OCTET_STRING* digestValue = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(digestValue, digest, static_cast<int>(digestLength));
    PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                               digestValue);
    // Signs the encoded signed attributes, so it must follow the last of them: an attribute added
    // later would invalidate it.
    if (PKCS7_SIGNER_INFO_sign(counter.get()) != 1)
        throw std::runtime_error("counter-signing failed");

    const Bytes encoded = Encode<PKCS7_SIGNER_INFO>(counter.get(), i2d_PKCS7_SIGNER_INFO);
    // An attribute value of type SEQUENCE holds the complete DER, tag and length included. The
    // attribute owns this string once added.
    ASN1_STRING* value = ASN1_STRING_new();
    ASN1_STRING_set(value, encoded.data(), static_cast<int>(encoded.size()));
    PKCS7_add_attribute(signer, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, value);
    // The counter-signature names its signer only by issuer and serial, so the certificate is
    // carried along for a verifier to find.
    PKCS7_add_certificate(message.get(), cert.get());
    return ReplaceSignature(image, Encode<PKCS7>(message.get(), i2d_PKCS7));
}

// The callback gets a borrowed pointer that is valid only during the call, because the decoded
// message is freed on return.
Bytes EditPrimarySigner(const Bytes& image, const std::function<void(PKCS7_SIGNER_INFO*)>& edit) {
    Pkcs7Ptr message = DecodeSignature(image);
    edit(sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0));
    return ReplaceSignature(image, Encode<PKCS7>(message.get(), i2d_PKCS7));
}

Bytes NestSignature(const Bytes& outer, const Bytes& inner) {
    const unsigned char* cursor = outer.data();
    Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(outer.size())));
    if (!message) throw std::runtime_error("outer signature does not decode");
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0);
    // The inner blob goes in as it stands, without being decoded, so even a damaged one can be
    // nested.
    ASN1_STRING* value = ASN1_STRING_new();
    ASN1_STRING_set(value, inner.data(), static_cast<int>(inner.size()));
    PKCS7_add_attribute(signer, NidOf(verifier::kNestedSignatureOid), V_ASN1_SEQUENCE, value);
    return Encode<PKCS7>(message.get(), i2d_PKCS7);
}

Bytes PrimaryUnauthenticatedAttribute(const Bytes& image, const std::string& oid) {
    Pkcs7Ptr message = DecodeSignature(image);
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
        char text[128];
        OBJ_obj2txt(text, sizeof(text), X509_ATTRIBUTE_get0_object(attribute), 1);
        // Gives back the whole attribute, identifier and values together, in the form that
        // AddUnauthenticated and ReplaceUnauthenticatedAttributes accept. The identifier must be
        // passed in dotted form.
        if (oid == text) return Encode<X509_ATTRIBUTE>(attribute, i2d_X509_ATTRIBUTE);
    }
    throw std::runtime_error("no attribute " + oid);
}

void ReplaceUnauthenticatedAttributes(PKCS7_SIGNER_INFO* signer, const Bytes& attributeDer) {
    sk_X509_ATTRIBUTE_pop_free(signer->unauth_attr, X509_ATTRIBUTE_free);
    // The line above freed the stack as well as its attributes. Without the reset, PushAttribute
    // would append to freed memory instead of creating a new stack.
    signer->unauth_attr = nullptr;
    PushAttribute(&signer->unauth_attr, attributeDer);
}

}  // namespace trust_fixture
