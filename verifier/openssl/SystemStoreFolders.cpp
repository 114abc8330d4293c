// The system stores as folders of certificate files under the system root:
// every file read once, each PEM block or DER file a certificate, what cannot
// be used named.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/TextConvert.h"
#include "verifier/SystemStores.h"

namespace verifier {
namespace {

// There is no default case, so a compiler can point out a new Problem that is not handled here.
// Until it is, such a value is reported as NotACertificate.
StoreFinding::Kind KindOf(CertificateFile::Problem problem) {
    switch (problem) {
        case CertificateFile::Problem::Unreadable:
            return StoreFinding::Kind::Unreadable;
        case CertificateFile::Problem::TooLarge:
            return StoreFinding::Kind::TooLarge;
        case CertificateFile::Problem::NotACertificate:
            break;
    }
    return StoreFinding::Kind::NotACertificate;
}

// Judged by the first finding alone, so a problem that stopped the reading must stand first in the
// list. A file whose content is not a certificate counts as read, and its size is charged to the
// store.
bool WasRead(const CertificateFile& file) {
    if (file.findings.empty()) return true;
    const CertificateFile::Problem first = file.findings.front().problem;
    return first != CertificateFile::Problem::Unreadable &&
           first != CertificateFile::Problem::TooLarge;
}

// Which limit a file too large for its store is over.
std::string TooLargeDetail(uint64_t size, uint64_t storeLeft) {
    // The limit of a single file is tested first, so a file over both limits is reported against
    // that one.
    if (size > kStoreFileLimit) {
        return std::to_string(size) + " bytes, over the limit of " +
               std::to_string(kStoreFileLimit) + " bytes of a store file";
    }
    return std::to_string(size) + " bytes, over the " + std::to_string(storeLeft) +
           " bytes left of the limit of " + std::to_string(kStoreLimit) + " bytes of a store";
}

std::string NameForFinding(const Certificate& cert) {
    std::optional<std::u16string> name = cert.SubjectDisplayName();
    return name ? platform::Utf16ToUtf8(*name) : std::string();
}

}  // namespace

// Each call appends one entry, also for a missing folder: its entry has exists false and an empty
// store.
void SystemStores::Read(const std::string& name, int64_t now) {
    Entry entry;
    entry.name = name;
    const std::string folder = Folder(name);
    std::error_code error;
    // With an error code the query does not throw: a folder that cannot be examined counts as
    // missing.
    entry.exists = std::filesystem::is_directory(folder, error);
    std::vector<Certificate> certs;
    uint64_t storeLeft = kStoreLimit;
    if (entry.exists) {
        for (const std::string& path : CertStore::FilesInNameOrder(folder)) {
            CertificateFile file = CertificateFile::Read(path, storeLeft);
            // What was read counts against the store (never more than was left).
            if (WasRead(file)) storeLeft -= file.size;
            for (const CertificateFile::Finding& finding : file.findings) {
                // A file that was too large has not been subtracted above, so storeLeft is still
                // the amount it was measured against. With 100 bytes left, a 40-byte file leaves
                // 60; an 80-byte file after it is reported against those 60 and leaves them for
                // the next.
                const bool tooLarge = finding.problem == CertificateFile::Problem::TooLarge;
                findings_.push_back(
                    {KindOf(finding.problem), name, folder, path, finding.entry,
                     tooLarge ? TooLargeDetail(file.size, storeLeft) : finding.detail, true});
            }
            const bool several = file.certificates.size() > 1;
            for (std::size_t i = 0; i < file.certificates.size(); ++i) {
                const Certificate& cert = file.certificates[i];
                // For stores other than ROOT the empty optional skips the expiry test. A root
                // whose last second equals now is not reported yet.
                std::optional<int64_t> notAfter =
                    name == "ROOT" ? cert.NotAfter() : std::optional<int64_t>();
                if (notAfter && *notAfter < now) {
                    // The position counts from 1 and is given only when the file holds several:
                    // the second of three gives 2, a sole certificate 0.
                    findings_.push_back({StoreFinding::Kind::ExpiredRoot, name, folder, path,
                                         several ? static_cast<int>(i + 1) : 0,
                                         NameForFinding(cert), false});
                }
                // Expired roots are kept too. Both lists must grow together, because Locate takes
                // a certificate's index to find its file.
                certs.push_back(cert);
                entry.files.push_back(path);
            }
        }
    }
    entry.store = CertStore(std::move(certs));
    stores_.push_back(std::move(entry));
}

std::optional<SystemStores::Place> SystemStores::Locate(const std::vector<uint8_t>& sha1) const {
    if (sha1.empty()) return std::nullopt;
    // Stores are searched in the order they were read and the first match wins. A certificate
    // without a thumbprint equals no value asked for.
    for (const Entry& entry : stores_) {
        const std::vector<Certificate>& certs = entry.store.Certificates();
        for (std::size_t i = 0; i < certs.size(); ++i) {
            if (certs[i].Sha1Thumbprint() == sha1) {
                return Place{entry.name, Folder(entry.name), entry.files[i]};
            }
        }
    }
    return std::nullopt;
}

}  // namespace verifier
