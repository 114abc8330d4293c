#pragma once
#include <openssl/pkcs7.h>

#include <optional>
#include <string>
#include <vector>

#include "verifier/ByteView.h"
#include "verifier/OpenSslPtr.h"

namespace platform {

// One attribute of a signer: its object identifier in dotted form and the DER
// encoding of each value, in encoded order.
struct SignerAttribute {
    std::string oid;
    std::vector<std::vector<uint8_t>> values;
};

// A decoded PKCS #7 SignerInfo (the CMSG_SIGNER_INFO stand-in). It either owns
// its data or views a signer of a message that outlives it. Attributes keep the
// order in which they were encoded, so no copy is made by re-encoding: that
// would sort them.
class SignerInfo {
  public:
    static std::optional<SignerInfo> FromDer(ByteView der);
    // A view of a signer owned by a message.
    static SignerInfo View(const PKCS7_SIGNER_INFO* signer) { return SignerInfo(signer); }

    const PKCS7_SIGNER_INFO* get() const { return signer_; }

    std::string DigestAlgorithmOid() const;
    // Authenticated (signed) and unauthenticated attributes, in encoded order.
    std::vector<SignerAttribute> AuthenticatedAttributes() const;
    std::vector<SignerAttribute> UnauthenticatedAttributes() const;
    // The signature value (encryptedDigest).
    ByteView SignatureValue() const;

  private:
    explicit SignerInfo(SignerInfoPtr owned) : owned_(std::move(owned)), signer_(owned_.get()) {}
    explicit SignerInfo(const PKCS7_SIGNER_INFO* signer) : signer_(signer) {}

    SignerInfoPtr owned_;
    const PKCS7_SIGNER_INFO* signer_ = nullptr;
};

// Dotted text of an object identifier; empty for none.
std::string OidText(const ASN1_OBJECT* oid);

}  // namespace platform
