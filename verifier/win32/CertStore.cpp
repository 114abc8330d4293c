// The system's certificate stores: CertOpenSystemStoreA,
// CertEnumCertificatesInStore, CertFindCertificateInStore and
// CertGetIssuerCertificateFromStore on the store the certificates came from.
#include "verifier/CertStore.h"

#include <algorithm>

#include "verifier/win32/CryptoApi.h"

namespace verifier {
namespace {

// Every certificate of one store knows the store (a context keeps it open).
HCERTSTORE StoreOf(const std::vector<Certificate>& certs) {
    return certs.empty() ? nullptr : certs.front().Impl().context->hCertStore;
}

}  // namespace

// The store's certificates as they are now: the store itself is closed again
// (CertCloseStore, flags 0) and lives on in the contexts kept.
std::vector<Certificate> StoreCertificates(HCERTSTORE store) {
    std::vector<Certificate> certs;
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr); context != nullptr;
         context = CertEnumCertificatesInStore(store, context)) {
        // The enumeration frees each context when it moves on: keep a reference.
        certs.push_back(AdoptCertificate(CertDuplicateCertificateContext(context)));
    }
    return certs;
}

// The stores CertOpenSystemStoreA opens are the current user's, kept in the
// registry: a store's "folder" is its key there, for reasons and reports.
std::string CertStore::SystemFolder(const std::string& name) {
    return "HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\" + name;
}

std::optional<CertStore> CertStore::OpenSystem(const std::string& name) {
    HCERTSTORE store = CertOpenSystemStoreA(0, name.c_str());
    if (store == nullptr) return std::nullopt;
    std::vector<Certificate> certs = StoreCertificates(store);
    CertCloseStore(store, 0);
    return CertStore(std::move(certs));
}

std::optional<Certificate> CertStore::FindSubject(const SignerInfo& signer) const {
    HCERTSTORE store = StoreOf(certs_);
    if (store == nullptr) return std::nullopt;
    // Only the issuer and the serial number are set.
    CERT_INFO wanted{};
    wanted.Issuer = signer.Impl().Info().Issuer;
    wanted.SerialNumber = signer.Impl().Info().SerialNumber;
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
    if (found == nullptr) return std::nullopt;
    return AdoptCertificate(found);
}

std::optional<Certificate> CertStore::FindIssuerOf(const Certificate& subject) const {
    HCERTSTORE store = StoreOf(certs_);
    if (store == nullptr) return std::nullopt;
    // Flags 0: no signature, time or revocation test is made.
    DWORD flags = 0;
    PCCERT_CONTEXT issuer =
        CertGetIssuerCertificateFromStore(store, subject.Impl().context, nullptr, &flags);
    if (issuer == nullptr) return std::nullopt;
    return AdoptCertificate(issuer);
}

bool CertStore::Contains(const Certificate& cert) const {
    return std::any_of(certs_.begin(), certs_.end(),
                       [&cert](const Certificate& entry) { return entry.SameAs(cert); });
}

}  // namespace verifier
