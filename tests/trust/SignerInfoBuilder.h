#pragma once
// Test-side construction of signer information and of signed files that the
// fixture script cannot make (legacy counter-signatures, damaged signatures).
#include <openssl/pkcs7.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trust_fixture {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The PKCS #7 blob of a signed PE file's first certificate-table entry, and
// the file with that blob replaced (the table rewritten, its directory entry
// updated).
Bytes ExtractSignature(const Bytes& image);
Bytes ReplaceSignature(const Bytes& image, const Bytes& signature);

// A SignerInfo signed by a PKI key (the "tsa" one by default) to which
// attributes can be added as DER; Der() encodes it (attributes sorted, as DER
// requires).
class SignerInfoBuilder {
public:
    explicit SignerInfoBuilder(const std::string& pkiName = "tsa");
    ~SignerInfoBuilder();
    SignerInfoBuilder(const SignerInfoBuilder&) = delete;
    SignerInfoBuilder& operator=(const SignerInfoBuilder&) = delete;

    SignerInfoBuilder& AddAuthenticated(const Bytes& attributeDer);
    SignerInfoBuilder& AddUnauthenticated(const Bytes& attributeDer);
    Bytes Der() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct CounterSignatureOptions {
    std::string signer = "tsa";  // PKI name of the counter-signer's certificate and key
    std::time_t signingTime = 0;
    bool removeOtherTimeStamps = false;
    bool corruptDigest = false;  // the message digest no longer matches the signature
};

// Adds a PKCS #9 counter-signature (attribute 1.2.840.113549.1.9.6) to the
// primary signer of a signed PE image and carries the counter-signer's
// certificate in the signature.
Bytes AddCounterSignature(const Bytes& image, const CounterSignatureOptions& options);

// Re-encodes the primary signature after `edit` has changed its primary signer.
Bytes EditPrimarySigner(const Bytes& image, const std::function<void(PKCS7_SIGNER_INFO*)>& edit);

// A signature blob whose primary signer carries `inner` (a signature blob) as
// a nested signature; repeated, it nests signatures inside each other.
Bytes NestSignature(const Bytes& outer, const Bytes& inner);

// Replaces all unauthenticated attributes of a signer with one (DER).
void ReplaceUnauthenticatedAttributes(PKCS7_SIGNER_INFO* signer, const Bytes& attributeDer);

// The DER of the first unauthenticated attribute `oid` of a signed image's
// primary signer.
Bytes PrimaryUnauthenticatedAttribute(const Bytes& image, const std::string& oid);

}  // namespace trust_fixture
