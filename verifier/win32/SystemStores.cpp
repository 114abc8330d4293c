// The system stores as one check reads them, on Windows: each store opened
// with CertOpenSystemStoreA (CertStore::OpenSystem), the store WinVerifyTrust
// builds its chains from. The system keeps the stores itself, so nothing in
// them is unreadable or not a certificate, and no certificate lies in a
// folder or a file of its own: only expired roots are found.
#include "verifier/SystemStores.h"

#include "platform/TextConvert.h"

namespace verifier {
namespace {

std::string NameForFinding(const Certificate& cert) {
    std::optional<std::u16string> name = cert.SubjectDisplayName();
    return name ? platform::Utf16ToUtf8(*name) : std::string();
}

}  // namespace

void SystemStores::Read(const std::string& name, int64_t now) {
    Entry entry;
    entry.name = name;
    std::optional<CertStore> opened = CertStore::OpenSystem(name);
    entry.exists = opened.has_value();
    if (opened) entry.store = std::move(*opened);
    const std::vector<Certificate>& certs = entry.store.Certificates();
    entry.files.assign(certs.size(), std::string());
    for (std::size_t i = 0; name == "ROOT" && i < certs.size(); ++i) {
        std::optional<int64_t> notAfter = certs[i].NotAfter();
        if (!notAfter || *notAfter >= now) continue;
        findings_.push_back({StoreFinding::Kind::ExpiredRoot, name, std::string(), std::string(),
                             static_cast<int>(i + 1), NameForFinding(certs[i]), false});
    }
    stores_.push_back(std::move(entry));
}

// The place names the store alone.
std::optional<SystemStores::Place> SystemStores::Locate(const std::vector<uint8_t>& sha1) const {
    if (sha1.empty()) return std::nullopt;
    for (const Entry& entry : stores_) {
        for (const Certificate& cert : entry.store.Certificates()) {
            if (cert.Sha1Thumbprint() == sha1)
                return Place{entry.name, std::string(), std::string()};
        }
    }
    return std::nullopt;
}

}  // namespace verifier
