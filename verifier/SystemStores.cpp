// What the system stores are on every system: the five stores read in order,
// and the lookups over them. Reading one store (SystemStores::Read) and
// locating a certificate's file are the backend's: folders of files elsewhere
// (openssl/SystemStoreFolders.cpp), the system's own stores on Windows
// (win32/SystemStores.cpp).
#include "verifier/SystemStores.h"

#include <ctime>

namespace verifier {

const char* StoreFindingId(StoreFinding::Kind kind) {
    switch (kind) {
        case StoreFinding::Kind::Unreadable:
            return "unreadable";
        case StoreFinding::Kind::NotACertificate:
            return "not-a-certificate";
        case StoreFinding::Kind::ExpiredRoot:
            return "expired-root";
        case StoreFinding::Kind::TooLarge:
            return "too-large";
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

TrustAnchors SystemStores::Anchors() const {
    TrustAnchors anchors;
    anchors.roots = Store("ROOT");
    anchors.intermediates = Store("CA");
    anchors.disallowed = Store(kDisallowed);
    return anchors;
}

}  // namespace verifier
