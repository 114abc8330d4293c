#pragma once
// The OpenSSL side of verifier/SignerInfo.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>

#include <string>

#include "verifier/SignerInfo.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

// The signer, and the owning pointer when the SignerInfo owns it (empty for a
// view of a message's signer).
struct SignerInfoImpl {
    SignerInfoPtr owned;
    const PKCS7_SIGNER_INFO* signer = nullptr;
};

// A view of a signer owned by a message; it must not outlive the message.
SignerInfo ViewSigner(const PKCS7_SIGNER_INFO* signer);

inline const PKCS7_SIGNER_INFO* SignerOf(const SignerInfo& info) { return info.Impl().signer; }

// Dotted text of an object identifier; empty for none.
std::string OidText(const ASN1_OBJECT* oid);

}  // namespace verifier
