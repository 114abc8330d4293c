#pragma once
// The OpenSSL side of verifier/Certificate.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "verifier/ByteView.h"
#include "verifier/Certificate.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

using X509NamePtr = OpenSslPtr<X509_NAME, X509_NAME_free>;
using Asn1IntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
struct ExtensionsDeleter {
    void operator()(STACK_OF(X509_EXTENSION) * stack) const {
        sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
    }
};
using ExtensionsPtr = std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsDeleter>;

// Where the fields of a certificate's encoding lie (whole elements, tag and
// length included); found by one walk over the structure, decoded by none.
struct CertificateLayout {
    ByteView serial;
    ByteView issuer;
    ByteView notAfter;
    ByteView subject;
    ByteView extensions;  // the SEQUENCE inside [3]; empty when absent
};

// A certificate is one of two kinds:
//  - from a message: the X509 that decoding the message made;
//  - from a store: its encoding, each field decoded on first use and the
//    whole X509 (whose decoding also decodes the public key, most of the
//    cost) only when a chain or a signature needs it.
// The lazily decoded parts make a store certificate an object of one check:
// it is not shared between threads.
struct CertificateImpl {
    std::vector<uint8_t> der;
    CertificateLayout layout;
    mutable X509Ptr cert;
    mutable X509NamePtr subject;
    mutable X509NamePtr issuer;
    mutable Asn1IntegerPtr serial;
    mutable Asn1TimePtr notAfter;
    mutable ExtensionsPtr extensions;
    mutable bool extensionsRead = false;
};

// Takes over one reference.
Certificate CertificateOf(X509Ptr cert);
// Adds a reference to a certificate owned elsewhere.
Certificate ShareCertificate(X509* cert);

// A store certificate takes `decoded`, a decoded certificate of the same
// encoding, instead of decoding its own (nothing changes when it has one).
void ShareDecoded(const Certificate& cert, X509* decoded);
// The whole certificate, decoded on first use; null when its encoding does
// not decode.
X509* X509Of(const Certificate& cert);
// Its fields, without decoding the rest; null when absent or not decodable.
const X509_NAME* SubjectNameOf(const Certificate& cert);
const X509_NAME* IssuerNameOf(const Certificate& cert);
const ASN1_INTEGER* SerialOf(const Certificate& cert);
const ASN1_TIME* NotAfterOf(const Certificate& cert);
const STACK_OF(X509_EXTENSION) * ExtensionsOf(const Certificate& cert);
// The DER encoding.
std::vector<uint8_t> DerOf(const Certificate& cert);

// A word that every name equal to `name` (as X509_NAME_cmp compares them: by
// canonical encoding, ASCII case and runs of white space ignored in text
// values) holds in its encoding, ASCII case aside: the longest run of ASCII
// without white space in its text values, lower-cased, in each width a text
// value's characters take (one byte, UTF-16BE, UTF-32BE). Empty when the name
// has no run long enough to tell names apart.
std::vector<std::string> NameWordForms(const X509_NAME* name);
// The encoding of a store certificate's subject with ASCII letters
// lower-cased; nullopt for a certificate not kept as its encoding.
std::optional<std::string> LoweredSubjectOf(const Certificate& cert);
// False only when a subject (as LoweredSubjectOf gives it) surely does not
// equal a name of these word forms; true for no forms or no subject.
bool MayHoldWord(const std::optional<std::string>& loweredSubject,
                 const std::vector<std::string>& forms);

}  // namespace verifier
