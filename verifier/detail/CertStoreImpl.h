#pragma once
// The OpenSSL side of verifier/CertStore.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/x509.h>

#include "verifier/CertStore.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

// A store sharing each certificate of an OpenSSL stack.
CertStore CertStoreFromStack(const STACK_OF(X509) * certs);
// Adds a reference to the certificate to the stack (none for one that does not
// decode); false when memory is exhausted.
bool PushCertificate(STACK_OF(X509) * stack, const Certificate& cert);
// A new stack holding a reference to each certificate of the store.
X509StackPtr NewX509Stack(const CertStore& store);

}  // namespace verifier
