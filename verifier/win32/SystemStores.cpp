// The system stores as one check reads them, on Windows: each store opened
// with CertOpenSystemStoreA (CertStore::OpenSystem), the store WinVerifyTrust
// builds its chains from. The system keeps the stores itself, so nothing in
// them is unreadable or not a certificate, and no certificate lies in a
// folder or a file of its own: only expired roots are found.
#include "verifier/SystemStores.h"

#include <ctime>

#include "platform/TextConvert.h"

namespace verifier {
namespace {

std::string NameForFinding(const Certificate& cert) {
    std::optional<std::u16string> name = cert.SubjectDisplayName();
    return name ? platform::Utf16ToUtf8(*name) : std::string();
}

}  // namespace

const char* StoreFindingId(StoreFinding::Kind kind) {
    switch (kind) {
        case StoreFinding::Kind::Unreadable:
            return "unreadable";
        case StoreFinding::Kind::NotACertificate:
            return "not-a-certificate";
        case StoreFinding::Kind::ExpiredRoot:
            return "expired-root";
    }
    return "unknown";
}

SystemStores SystemStores::Load() { return Load(static_cast<int64_t>(std::time(nullptr))); }

SystemStores SystemStores::Load(int64_t now) {
    SystemStores stores;
    for (const char* name : kListed) stores.Read(name, now);
    stores.Read(kDisallowed, now);
    return stores;
}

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

const CertStore& SystemStores::Store(const std::string& name) const {
    for (const Entry& entry : stores_) {
        if (entry.name == name) return entry.store;
    }
    return empty_;
}

bool SystemStores::Exists(const std::string& name) const {
    for (const Entry& entry : stores_) {
        if (entry.name == name) return entry.exists;
    }
    return false;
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

TrustAnchors SystemStores::Anchors() const {
    TrustAnchors anchors;
    anchors.roots = Store("ROOT");
    anchors.intermediates = Store("CA");
    anchors.disallowed = Store(kDisallowed);
    return anchors;
}

}  // namespace verifier
