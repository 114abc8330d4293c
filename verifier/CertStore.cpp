/*
 * Gathers certificates into an ordered list, from the files of a system folder or from an OpenSSL
 * stack, and searches that list. The lookups return the first match, so the order in which a store
 * was filled decides between several candidates. NewX509Stack goes the other way and turns a store
 * back into a stack for OpenSSL calls.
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

std::vector<std::string> FilesInNameOrder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) names.push_back(it->path().string());
    }
    // Directory iteration has no defined order; sorting makes the first match of a later search
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<CertStore> CertStore::OpenSystem(const std::string& name) {
    const std::string folder = platform::SystemPath(kStoresFolder + name + "/");
    std::error_code error;
    // A missing folder gives nullopt, while an existing folder without a readable certificate
    // gives an empty store.
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    std::vector<Certificate> certs;
    for (const std::string& path : FilesInNameOrder(folder)) {
        if (auto cert = Certificate::FromFile(path)) certs.push_back(std::move(*cert));
    }
    return CertStore(std::move(certs));
}

CertStore CertStoreFromStack(const STACK_OF(X509) * stack) {
    std::vector<Certificate> certs;
    // OpenSSL reports -1 for a null stack, so the loop does not run and the store comes out empty.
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
        const int issued = X509_check_issued(X509Of(cert), X509Of(subject));
        if (issued == X509_V_OK || issued == X509_V_ERR_KEYUSAGE_NO_CERTSIGN) return cert;
    }
    return std::nullopt;
}

bool CertStore::Contains(const Certificate& cert) const {
    return std::any_of(certs_.begin(), certs_.end(),
                       [&cert](const Certificate& entry) { return entry.SameAs(cert); });
}

X509StackPtr NewX509Stack(const CertStore& store) {
    X509StackPtr stack(sk_X509_new_null());
    if (!stack) return stack;
    for (const Certificate& cert : store.Certificates()) {
        // The pushed pointer needs a reference of its own, because the store keeps and later drops
        // its own.
        X509_up_ref(X509Of(cert));
        if (sk_X509_push(stack.get(), X509Of(cert)) == 0) {
            // The failed push took nothing over, so the reference just added is given back here.
            X509_free(X509Of(cert));
            // A null result means failure; an empty store gives an empty stack instead.
            return X509StackPtr();
        }
    }
    return stack;
}

}  // namespace verifier
