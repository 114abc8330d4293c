#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

// One attribute of a signer: its object identifier in dotted form and the DER
// encoding of each value, in encoded order.
struct SignerAttribute {
    std::string oid;
    std::vector<std::vector<uint8_t>> values;
};

// The crypto library's object behind a signer: verifier/detail/SignerInfoImpl.h.
struct SignerInfoImpl;

// A decoded PKCS #7 SignerInfo (the CMSG_SIGNER_INFO stand-in). It either owns
// its data or views a signer of a message that outlives it. Attributes keep the
// order in which they were encoded, so no copy is made by re-encoding: that
// would sort them.
class SignerInfo {
public:
    static std::optional<SignerInfo> FromDer(ByteView der);

    explicit SignerInfo(std::shared_ptr<const SignerInfoImpl> impl) : impl_(std::move(impl)) {}

    std::string DigestAlgorithmOid() const;
    // Authenticated (signed) and unauthenticated attributes, in encoded order.
    std::vector<SignerAttribute> AuthenticatedAttributes() const;
    std::vector<SignerAttribute> UnauthenticatedAttributes() const;
    // The signature value (encryptedDigest).
    ByteView SignatureValue() const;

    const SignerInfoImpl& Impl() const { return *impl_; }

private:
    std::shared_ptr<const SignerInfoImpl> impl_;
};

}  // namespace verifier
