#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verifier/Certificate.h"

namespace verifier {

class SignerInfo;

// A certificate store: a message's certificates, or a system store, which is
// the folder SystemPath("etc/qorclient/certstores/NAME/"), its files
// enumerated in file-name order: a DER file holds one certificate, a PEM file
// one or more (a CA bundle).
class CertStore {
public:
    CertStore() = default;
    explicit CertStore(std::vector<Certificate> certs) : certs_(std::move(certs)) {}
    // nullopt when the store's folder does not exist; what cannot be read is
    // skipped (SystemStores names it).
    static std::optional<CertStore> OpenSystem(const std::string& name);
    // Where the store's certificates lie: the folder here; on Windows, whose
    // stores are the system's own, the store's registry key.
    static std::string SystemFolder(const std::string& name);
    // Every entry of the folder, regular file or not, in name order.
    static std::vector<std::string> FilesInNameOrder(const std::string& folder);

    const std::vector<Certificate>& Certificates() const { return certs_; }

    // The certificate named by a signer's issuer and serial number.
    std::optional<Certificate> FindSubject(const SignerInfo& signer) const;
    // The first certificate that could have issued `subject`: its subject is the
    // subject's issuer and its key identifier, when both carry one, agrees. No
    // signature, time or revocation test is made.
    std::optional<Certificate> FindIssuerOf(const Certificate& subject) const;
    bool Contains(const Certificate& cert) const;

private:
    std::vector<Certificate> certs_;
};

}  // namespace verifier
