#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verifier/CertStore.h"
#include "verifier/TrustAnchors.h"

namespace verifier {

// Something in a store folder that an administrator should hear about.
struct StoreFinding {
    enum class Kind {
        Unreadable,       // the file could not be read: skipped
        NotACertificate,  // the file, or one PEM block of it, holds no certificate: skipped
        ExpiredRoot,      // a "ROOT" certificate past its NotAfter: kept, since a
                          // signature time-stamped while it was valid still rests on it
        TooLarge,         // the file is over kStoreFileLimit, or over what is left of
                          // kStoreLimit for its store: skipped before it is read
    };
    Kind kind;
    std::string store;   // "ROOT", "CA"...
    std::string folder;  // the store's folder
    std::string file;    // the file's full path
    int entry = 0;       // PEM block (or certificate) number from 1; 0 for the whole file
    std::string detail;  // the system's error text, what was found, or the root's name
    bool skipped = true;
};

// Stable identifiers of the kinds: "unreadable", "not-a-certificate",
// "expired-root", "too-large".
const char* StoreFindingId(StoreFinding::Kind kind);

// The most bytes of files read for one store: a store's files are read in
// order while their sizes together stay within it, so that no store can make
// every check slow or large.
constexpr uint64_t kStoreLimit = 8 * 1024 * 1024;

// The system stores as one check reads them: every folder and file read once,
// every certificate decoded (as far as it is used) once, and shared by the
// trusted-store listing and the trust anchors. Read afresh for every check,
// so that a change to a store takes effect at the next one.
class SystemStores {
public:
    // The listed stores in listing order, then "Disallowed".
    static constexpr const char* kListed[] = {"CA", "ROOT", "SPC", "MY"};
    static constexpr const char* kDisallowed = "Disallowed";

    // Reads the five stores; `now` (seconds since 1970) judges expired roots.
    static SystemStores Load(int64_t now);
    static SystemStores Load();

    // Empty for a store whose folder does not exist.
    const CertStore& Store(const std::string& name) const;
    bool Exists(const std::string& name) const;
    std::string Folder(const std::string& name) const { return CertStore::SystemFolder(name); }
    const std::vector<StoreFinding>& Findings() const { return findings_; }
    TrustAnchors Anchors() const;

    // Where a certificate (by its SHA-1 digest) lies in the stores; the first
    // place in store order.
    struct Place {
        std::string store;
        std::string folder;
        std::string file;
    };
    std::optional<Place> Locate(const std::vector<uint8_t>& sha1) const;

private:
    struct Entry {
        std::string name;
        bool exists = false;
        CertStore store;
        std::vector<std::string> files;  // the file of each certificate
    };
    void Read(const std::string& name, int64_t now);

    std::vector<Entry> stores_;
    std::vector<StoreFinding> findings_;
    CertStore empty_;
};

}  // namespace verifier
