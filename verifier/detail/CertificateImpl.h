#pragma once
// The OpenSSL side of verifier/Certificate.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/x509.h>

#include "verifier/Certificate.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

// One reference to the certificate's X509 object.
struct CertificateImpl {
    X509Ptr cert;
};

// Takes over one reference.
Certificate CertificateOf(X509Ptr cert);
// Adds a reference to a certificate owned elsewhere.
Certificate ShareCertificate(X509* cert);

inline X509* X509Of(const Certificate& cert) { return cert.Impl().cert.get(); }

}  // namespace verifier
