/*
 * Builds certificate collections from a system folder or an OpenSSL stack and searches them by
 * signer, by issuer or by equality. Folder entries are read in sorted path order, so which match
 * comes first does not depend on how the directory lists them. The searches are linear and the
 * finders return the first match. In the other direction, a store is copied into an X509 stack
 * whose entries hold references of their own.
 */
#include "verifier/CertStore.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/SystemRoot.h"
#include "verifier/detail/CertStoreImpl.h"
#include "verifier/detail/CertificateImpl.h"
#include "verifier/detail/SignerInfoImpl.h"

namespace verifier {
namespace {

constexpr const char* kStoresFolder = "etc/qorclient/certstores/";

}  // namespace

std::string CertStore::SystemFolder(const std::string& name) {
    return platform::SystemPath(kStoresFolder + name + "/");
}

std::vector<std::string> CertStore::FilesInNameOrder(const std::string& folder) {
    std::vector<std::string> names;
    // With the error code overloads a folder that cannot be opened gives an empty list, and a
    // failure midway ends the loop with the names read so far.
    std::error_code error;
    // Every entry: what is not a regular file is judged, and named, when it is read.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<CertStore> CertStore::OpenSystem(const std::string& name) {
    const std::string folder = SystemFolder(name);
    std::error_code error;
    // A missing folder gives nullopt; an existing one without certificates gives an empty store.
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    std::vector<Certificate> certs;
    for (const std::string& path : FilesInNameOrder(folder)) {
        CertificateFile file = CertificateFile::Read(path);
        for (Certificate& cert : file.certificates) certs.push_back(std::move(cert));
    }
    return CertStore(std::move(certs));
}

CertStore CertStoreFromStack(const STACK_OF(X509) * stack) {
    std::vector<Certificate> certs;
    const int count = sk_X509_num(stack);
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(stack, i);
        if (cert != nullptr) certs.push_back(ShareCertificate(cert));
    }
    return CertStore(std::move(certs));
}

std::optional<Certificate> CertStore::FindSubject(const SignerInfo& signer) const {
    for (const Certificate& cert : certs_) {
        if (SignerNamesCertificate(signer, X509Of(cert))) return cert;
    }
    return std::nullopt;
}

std::optional<Certificate> CertStore::FindIssuerOf(const Certificate& subject) const {
    for (const Certificate& cert : certs_) {
        // Names, key identifiers and key type; whether the issuer's key usage
        // allows certificate signing is a question for chain verification.
        X509* candidate = X509Of(cert);
        // X509Of gives null when the DER does not decode, and the check below needs both objects.
        if (candidate == nullptr || X509Of(subject) == nullptr) continue;
        const int issued = X509_check_issued(candidate, X509Of(subject));
        if (issued == X509_V_OK || issued == X509_V_ERR_KEYUSAGE_NO_CERTSIGN) return cert;
    }
    return std::nullopt;
}

bool CertStore::Contains(const Certificate& cert) const {
    return std::any_of(certs_.begin(), certs_.end(),
                       [&cert](const Certificate& entry) { return entry.SameAs(cert); });
}

bool PushCertificate(STACK_OF(X509) * stack, const Certificate& cert) {
    X509* x509 = X509Of(cert);
    // One whose encoding does not decode can be in no chain.
    if (x509 == nullptr) return true;
    // The stack gets a reference of its own, so it must be taken before the push and given back
    // when the push fails.
    X509_up_ref(x509);
    if (sk_X509_push(stack, x509) != 0) return true;
    X509_free(x509);
    return false;
}

X509StackPtr NewX509Stack(const CertStore& store) {
    X509StackPtr stack(sk_X509_new_null());
    if (!stack) return stack;
    for (const Certificate& cert : store.Certificates()) {
        // One failed push gives up the whole result, so a caller cannot mistake a partial stack
        // for the store.
        if (!PushCertificate(stack.get(), cert)) return X509StackPtr();
    }
    return stack;
}

}  // namespace verifier
