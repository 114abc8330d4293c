#pragma once
// The OpenSSL side of verifier/SignerInfo.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>

#include "verifier/SignerInfo.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

// The signer: a PKCS #7 one (an Authenticode signature's, or a counter-signer
// decoded on its own, then also owned) or a CMS one (a time-stamp token's,
// decoded with CMS so that every certificate choice of the token is accepted).
struct SignerInfoImpl {
    SignerInfoPtr owned;
    const PKCS7_SIGNER_INFO* signer = nullptr;
    CMS_SignerInfo* cms = nullptr;
};

// Views of a signer owned by a message; they must not outlive the message.
SignerInfo ViewSigner(const PKCS7_SIGNER_INFO* signer);
SignerInfo ViewCmsSigner(CMS_SignerInfo* signer);

// The signer's digest algorithm; null when it has none.
const X509_ALGOR* SignerDigestAlgorithm(const SignerInfo& info);
// The signed attributes in encoded order, as a stack that views them (empty
// stack when there are none; null only when memory is exhausted).
AttributeStackPtr SignedAttributeStack(const SignerInfo& info);
// Whether `cert` is the certificate that the signer names (issuer and serial
// number, or subject key identifier).
bool SignerNamesCertificate(const SignerInfo& info, X509* cert);

// Dotted text of an object identifier; empty for none.
std::string OidText(const ASN1_OBJECT* oid);

}  // namespace verifier
