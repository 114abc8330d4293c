/*
 * Reads the content of an Authenticode signature: the digest algorithm, the image digest it
 * states, and the bytes that the signer's message digest covers. One cursor moves through the
 * outer SEQUENCE, past the data field, to the DigestInfo, so the steps must keep their order.
 */
#include "verifier/detail/SpcIndirectData.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "verifier/detail/OpenSslPtr.h"

namespace verifier {
namespace {

// Reads one definite-length constructed header; `cursor` moves to its content.
bool ReadConstructedHeader(const unsigned char** cursor, long available, long* length) {
    int tag = 0;
    int objectClass = 0;
    const int kind = ASN1_get_object(cursor, length, &tag, &objectClass, available);
    // Equality, not a bit test, also refuses the error bit 0x80 and the indefinite form 0x21.
    return kind == V_ASN1_CONSTRUCTED && tag == V_ASN1_SEQUENCE && objectClass == V_ASN1_UNIVERSAL;
}

}  // namespace

std::optional<SpcIndirectData> ParseSpcIndirectData(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    long length = 0;
    if (!ReadConstructedHeader(&cursor, static_cast<long>(der.size), &length)) return std::nullopt;
    SpcIndirectData result;
    // The outer tag and length are left out, as Authenticode digests the content octets alone.
    // This is a view into `der`, which must outlive the result; imageDigest is a copy.
    result.signedBytes = ByteView(cursor, static_cast<std::size_t>(length));
    const unsigned char* end = cursor + length;

    // data: SpcAttributeTypeAndOptionalValue, skipped whole.
    long dataLength = 0;
    if (!ReadConstructedHeader(&cursor, end - cursor, &dataLength)) return std::nullopt;
    cursor += dataLength;
    if (cursor > end) return std::nullopt;

    // messageDigest: DigestInfo, the same form as X509_SIG.
    X509SigPtr digestInfo(d2i_X509_SIG(nullptr, &cursor, end - cursor));
    if (!digestInfo) return std::nullopt;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    result.digestAlgorithm = EVP_get_digestbyobj(oid);
    if (result.digestAlgorithm == nullptr) return std::nullopt;
    const uint8_t* bytes = ASN1_STRING_get0_data(digest);
    result.imageDigest.assign(bytes, bytes + ASN1_STRING_length(digest));
    return result;
}

}  // namespace verifier
