#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "trust/SignInfo.h"
#include "verifier/CertStore.h"
#include "verifier/Certificate.h"
#include "verifier/SignerInfo.h"

// Describes the Authenticode signatures of a module file.
class CGetProcSignInfo {
public:
    // Appends a record for the primary signature and then for each nested
    // signature (depth first), all carrying the one trust verdict of the file.
    // False, with nothing appended, when the primary signature cannot be described.
    static bool GetProcessCertiInfo(const std::u16string& path, const CertDetailList& trusted,
                                    SignInfoList* result);
};

// Appends one detail for every certificate of the stores "CA", "ROOT", "SPC"
// and "MY", in that order.
void LoadStoreCerts(CertDetailList* list);

// Fills `detail` from a certificate; on false it is left untouched.
bool GetCertDetail(const verifier::Certificate& cert, CertDetail* detail);

// Fills the root, issuer and signer fields of `info` from the signer
// certificate, the certificate in `messageStore` that issued it, and the first
// trusted-store entry named like the issuer's issuer.
bool FillChainInfo(SignInfo* info, const verifier::CertStore& messageStore,
                   const CertDetailList& trusted, const verifier::Certificate& signer);

// Describes the nested signatures carried by one signer, appending to `result`.
// `depth` is the nesting level of that signer (0 for the primary).
void ScanNestedSignatures(const verifier::SignerInfo& signer, const CertDetailList& trusted,
                          SignInfoList* result, int depth = 0);
void ParseNestedSignature(const CertDetailList& trusted, const std::vector<uint8_t>& encoded,
                          SignInfoList* result, int depth = 1);

// The trust provider's verdict for the whole file: kTrustOk, kTrustNoSignature
// (no signature, or not a module the provider knows) or kTrustFailed.
int32_t VerifyFileTrust(const std::u16string& path);
