#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trust/Reason.h"
#include "trust/SignInfo.h"
#include "verifier/CertStore.h"
#include "verifier/Certificate.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/SignerInfo.h"
#include "verifier/SystemStores.h"

// Bytes as the records show serials, key ids and thumbprints: "%02x " per
// byte ("0a ff ").
std::string ByteListText(const std::vector<uint8_t>& bytes);

// The trusted-store list as FillChainInfo consults it: the first entry, in
// list order, whose subject name in GBK is `gbkName`; null when none.
class TrustedList {
public:
    virtual ~TrustedList() = default;
    virtual const CertDetail* FirstNamed(const std::string& gbkName) const = 0;
};

// The trusted-store list of the stores of one check: a detail for every
// certificate of the stores "CA", "ROOT", "SPC" and "MY", in that order, each
// made only as far as it is asked for: most checks compare a few names and
// make one entry.
class StoreTrustedList : public TrustedList {
public:
    explicit StoreTrustedList(const verifier::SystemStores& stores);
    const CertDetail* FirstNamed(const std::string& gbkName) const override;
    // How many entries the list holds (every certificate whose names read).
    std::size_t Count() const;
    // Calls `visit` with every entry, in list order, making each.
    void ForEach(const std::function<void(const CertDetail&)>& visit) const;

private:
    struct Entry {
        explicit Entry(verifier::Certificate certificate) : cert(std::move(certificate)) {}
        verifier::Certificate cert;
        bool subjectRead = false;
        std::optional<std::u16string> subject;
        bool detailTried = false;
        std::optional<CertDetail> detail;
    };
    const CertDetail* DetailOf(Entry& entry) const;

    mutable std::vector<Entry> entries_;
};

// Describes the Authenticode signatures of a module file.
class CGetProcSignInfo {
public:
    // Appends a record for the primary signature and then for each nested
    // signature (depth first), all carrying the one trust verdict of the file.
    // False, with nothing appended, when the primary signature cannot be described.
    static bool GetProcessCertiInfo(const std::u16string& path, const TrustedList& trusted,
                                    SignInfoList* result);
};

// Fills `detail` from a certificate; on false it is left untouched.
bool GetCertDetail(const verifier::Certificate& cert, CertDetail* detail);

// Fills the root, issuer and signer fields of `info` from the signer
// certificate, the certificate in `messageStore` that issued it, and the first
// trusted-store entry named like the issuer's issuer.
// On false `*why` (when given) names the cause: NamesUnreadable or
// IssuerNotInSignature.
bool FillChainInfo(SignInfo* info, const verifier::CertStore& messageStore,
                   const TrustedList& trusted, const verifier::Certificate& signer,
                   ReasonCode* why = nullptr);

// Describes a nested signature, appending to `result`; `depth` is its nesting level.
void ParseNestedSignature(const TrustedList& trusted, const std::vector<uint8_t>& encoded,
                          SignInfoList* result, int depth = 1);

// Describes the primary signature of a decoded signature and its nested ones,
// appending to `result` (no verdict yet). Nullopt when described; otherwise the
// cause, with nothing appended: SignatureMalformed (no signer),
// SignerCertificateMissing, NamesUnreadable or IssuerNotInSignature.
std::optional<ReasonCode> DescribeSignatures(const verifier::Pkcs7Message& signature,
                                             const TrustedList& trusted, SignInfoList* result);

// The trust provider's verdict for the whole file: kTrustOk, kTrustNoSignature
// (no signature, or not a module the provider knows) or kTrustFailed.
int32_t VerifyFileTrust(const std::u16string& path);
// The verdict that a provider's answer folds into.
int32_t VerdictOf(uint32_t status, uint32_t lastError);
