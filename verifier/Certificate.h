#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verifier {

// The crypto library's object behind a certificate: verifier/detail/CertificateImpl.h.
struct CertificateImpl;

// One X.509 certificate (the certificate-context stand-in). Copies share the
// underlying certificate.
class Certificate {
public:
    // The first certificate of a PEM or DER file; nullopt when it holds none.
    static std::optional<Certificate> FromFile(const std::string& path);
    // A certificate kept as its encoding: nullopt unless the bytes begin with
    // one element of a certificate's structure. Its fields are decoded when
    // asked for, its public key only when a signature or chain needs it.
    static std::optional<Certificate> FromDer(const uint8_t* data, std::size_t size);

    explicit Certificate(std::shared_ptr<const CertificateImpl> impl) : impl_(std::move(impl)) {}

    // The serial number's DER content bytes, most significant first.
    std::vector<uint8_t> SerialBytes() const;
    // Simple display names: the first common name, else organizational unit,
    // else organization, else the name's first attribute. nullopt when a value
    // cannot be read as text.
    std::optional<std::u16string> SubjectDisplayName() const;
    std::optional<std::u16string> IssuerDisplayName() const;
    // Key identifier of the Subject Key Identifier extension.
    std::optional<std::vector<uint8_t>> SubjectKeyId() const;
    // Key identifier of the Authority Key Identifier extension. The record form
    // has room for a bare key identifier only: an extension that also names the
    // issuer or its serial gives nothing.
    std::optional<std::vector<uint8_t>> AuthorityKeyId() const;
    std::optional<std::vector<uint8_t>> Sha1Thumbprint() const;
    // NotAfter as seconds since 1970 (UTC).
    std::optional<int64_t> NotAfter() const;

    // False only when the subject name surely does not read as `ascii` (no
    // ASCII control or '?' in it): no attribute value of the name's encoding
    // holds it in any string type. Tells most of a store's certificates from
    // a name looked for without decoding their names.
    bool SubjectMayRead(const std::string& ascii) const;

    // The same encoding.
    bool SameAs(const Certificate& other) const;

    const CertificateImpl& Impl() const { return *impl_; }

private:
    std::shared_ptr<const CertificateImpl> impl_;
};

// The most bytes one store file may hold: about 1,200 certificates in PEM,
// several times a distribution's whole CA bundle. A file is judged by its
// size before a byte of it is read.
constexpr uint64_t kStoreFileLimit = 2 * 1024 * 1024;

// What one certificate file holds, in file order. A DER file holds one
// certificate; a PEM file any number (a CA bundle), among other blocks.
struct CertificateFile {
    enum class Problem { Unreadable, NotACertificate, TooLarge };
    struct Finding {
        Problem problem;
        int entry = 0;       // PEM block number from 1; 0 for the whole file
        std::string detail;  // the system's error text, or what was found instead
    };
    std::vector<Certificate> certificates;
    std::vector<Finding> findings;
    uint64_t size = 0;  // the file's size, once it is known

    // Only a regular file is read, and only when it holds at most `limit`
    // bytes (never more than kStoreFileLimit); a read that fails part way is
    // an Unreadable finding, never an exception.
    static CertificateFile Read(const std::string& path, uint64_t limit = kStoreFileLimit);
};

}  // namespace verifier
