#pragma once
#include <memory>
#include <optional>
#include <string>

#include "verifier/ByteView.h"
#include "verifier/CertStore.h"
#include "verifier/SignerInfo.h"

namespace verifier {

// Nested signatures are followed this many levels deep and no further: each
// level is a separate decode, so the depth is otherwise bounded only by the file.
constexpr int kMaxSignatureNesting = 8;

// A decoded PKCS #7 signed-data message (the message handle stand-in).
class Pkcs7Message {
public:
    // nullopt unless the bytes hold a signed-data message with its content.
    static std::optional<Pkcs7Message> FromDer(ByteView der);
    // The same for an RFC 3161 time-stamp token, decoded as CMS: its
    // certificates may hold any certificate choice (attribute certificates
    // among them), of which only the X.509 certificates are kept. An
    // Authenticode signature cannot take this road: its content is a
    // structure where CMS wants an OCTET STRING.
    static std::optional<Pkcs7Message> TokenFromDer(ByteView der);

    int SignerCount() const;
    // A view of one signer; it lives as long as this message.
    std::optional<SignerInfo> Signer(int index) const;
    // The certificates that the message carries (the message store).
    CertStore Certificates() const;
    // The encapsulated content: its type, and its DER encoding for a structured
    // content or the octets of an OCTET STRING content.
    std::string ContentTypeOid() const;
    ByteView Content() const;

private:
    // The crypto library's decoded message, known to Pkcs7Message.cpp only.
    struct Impl;
    explicit Pkcs7Message(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace verifier
