#include "trust/ModuleInspection.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <utility>

#include "trust/CGetProcSignInfo.h"
#include "trust/ModuleCheck.h"
#include "verifier/Digest.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/TrustProvider.h"

namespace {

struct ReasonEntry {
    const char* id;
    ReasonWords words;
};

// The administrators' table (docs/administrators.md) in the same order.
constexpr ReasonEntry kReasons[] = {
    {"trusted",
     {"every signature verifies and chains to a root in ROOT", "nothing: the module passes"}},
    {"signer-not-expected",
     {"the signatures are trusted, but no signer name contains the expected signer",
      "check who published the module; the expected signer is a setting of the deployment"}},
    {"module-unreadable",
     {"the module file cannot be read", "check that it is a regular file the host can read"}},
    {"not-a-module",
     {"the file is not a module (no PE image)", "replace it with the module as shipped"}},
    {"unsigned", {"the module carries no signature", "install a signed build of the module"}},
    {"certificate-table-malformed",
     {"the module's certificate table is damaged", "replace the module with an intact copy"}},
    {"signature-undecodable",
     {"the module's signature does not decode", "replace the module with an intact copy"}},
    {"signature-malformed",
     {"the signature lacks a part every signature has (its signer, its signed attributes or "
      "its content)",
      "replace the module with an intact copy"}},
    {"signer-certificate-missing",
     {"the signature does not carry its signer's certificate",
      "ask the publisher for a module signed with the certificate included"}},
    {"issuer-not-in-signature",
     {"the module is signed, but its signature does not carry the certificate that issued "
      "the signer's, so the check does not describe it",
      "ask the publisher to sign with the intermediate certificate included"}},
    {"names-unreadable",
     {"a certificate in the signature has a name that cannot be read",
      "ask the publisher which certificate it signed with"}},
    {"image-digest-mismatch",
     {"the module was changed after it was signed: its digest is not the one signed",
      "replace it with the module as shipped, and find out what changed it"}},
    {"message-digest-mismatch",
     {"the signature's digest of what it signs does not match",
      "replace the module with an intact copy"}},
    {"signature-invalid",
     {"the signature value does not verify with the signer's key",
      "replace the module with an intact copy"}},
    {"refused-digest",
     {"the signature rests on MD5 (or an older digest), which is refused",
      "ask the publisher for a module signed with SHA-256"}},
    {"refused-certificate-digest",
     {"a certificate of the chain is signed with MD5 (or an older digest), which is refused",
      "ask the publisher for a module signed under a current certificate"}},
    {"issuer-not-found",
     {"no certificate in the signature or in the stores issued the certificate named: the "
      "chain does not reach a root",
      "put the issuer named (the root) into ROOT, or the intermediate into CA"}},
    {"untrusted-root",
     {"the chain ends at a root that is not in ROOT",
      "if this root is to be trusted, put it into ROOT"}},
    {"explicitly-distrusted",
     {"a certificate of the chain is in Disallowed",
      "remove it from Disallowed only if distrusting it was a mistake"}},
    {"wrong-usage",
     {"a certificate of the chain does not allow code signing (for a time stamp: time "
      "stamping)",
      "ask the publisher to sign with a code-signing certificate"}},
    {"certificate-expired",
     {"a certificate was past its expiry at the time judged (the time stamp's, or now "
      "without one)",
      "ask the publisher for a module signed with a time stamp, or signed again"}},
    {"certificate-not-yet-valid",
     {"a certificate was not yet valid at the time judged",
      "check the system clock, or the time stamp's time"}},
    {"certificate-signature-invalid",
     {"a certificate's signature does not verify with its issuer's key",
      "check the certificates in the stores; replace the module with an intact copy"}},
    {"chain-invalid", {"the chain is not valid (see detail)", "see the detail named"}},
    {"time-stamp-invalid",
     {"a time stamp does not verify (see detail)",
      "ask the publisher for a module time-stamped again"}},
    {"nested-undecodable",
     {"a nested signature does not decode", "replace the module with an intact copy"}},
    {"nested-too-deep",
     {"signatures are nested deeper than are followed", "replace the module with an intact copy"}},
};

// Causes that the chain builder judges, against ROOT and CA.
bool IsChainCause(const std::string& id) {
    return id == "trusted" || id == "signer-not-expected" || id == "issuer-not-found" ||
           id == "untrusted-root" || id == "wrong-usage" || id == "certificate-expired" ||
           id == "certificate-not-yet-valid" || id == "certificate-signature-invalid" ||
           id == "refused-certificate-digest" || id == "chain-invalid";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

TrustReason Reason(const std::string& id, const std::string& file) {
    TrustReason reason;
    reason.id = id;
    const ReasonWords words = WordsOf(id);
    reason.text = words.text;
    reason.advice = words.advice;
    reason.file = file;
    return reason;
}

// The provider's answer and why, with the store folders and files concerned.
void AddProviderFacts(const verifier::TrustResult& trust, const verifier::SystemStores& stores,
                      TrustReason* reason) {
    reason->providerAsked = true;
    reason->providerStatus = trust.status;
    reason->providerStatusName = verifier::TrustStatusName(trust.status);
    reason->digestAlgorithm = trust.digest.algorithm;
    reason->imageDigestComputed = Hex(trust.digest.computed);
    reason->imageDigestSigned = Hex(trust.digest.signedDigest);
    const verifier::TrustFailure& failure = trust.failure;
    reason->part = failure.part;
    reason->signature = failure.signature;
    reason->certificate = failure.certificate;
    reason->thumbprint = Hex(failure.thumbprint);
    reason->issuer = failure.issuer;
    reason->detail = failure.detail;
    if (IsChainCause(reason->id)) {
        reason->storeFolder = stores.Folder("ROOT") + "; " + stores.Folder("CA");
    }
    if (reason->id == "explicitly-distrusted") {
        reason->storeFolder = stores.Folder(verifier::SystemStores::kDisallowed);
    }
    // A certificate that lies in a store is named by its file there.
    if (std::optional<verifier::SystemStores::Place> place = stores.Locate(failure.thumbprint)) {
        reason->file = place->file;
        if (reason->storeFolder.find(place->folder) == std::string::npos) {
            reason->storeFolder += (reason->storeFolder.empty() ? "" : "; ") + place->folder;
        }
    }
}

}  // namespace

ReasonWords WordsOf(const std::string& id) {
    for (const ReasonEntry& entry : kReasons) {
        if (id == entry.id) return entry.words;
    }
    return {"", ""};
}

std::vector<std::string> ReasonIds() {
    std::vector<std::string> ids;
    for (const ReasonEntry& entry : kReasons) ids.push_back(entry.id);
    return ids;
}

ModuleInspection InspectModule(const std::string& path, unsigned extras) {
    return InspectModuleBytes(path, ReadModuleBytes(path), extras);
}

ModuleInspection InspectModuleBytes(const std::string& path,
                                    std::shared_ptr<const ModuleBytes> bytes, unsigned extras) {
    ModuleInspection inspection;
    // The stores are read only for a signature to describe: a file that is
    // no image or carries no signature needs none. A tool that shows them
    // reads them whatever the file is.
    std::optional<verifier::SystemStores> stores;
    const auto readStores = [&stores, &inspection]() -> const verifier::SystemStores& {
        if (!stores) {
            stores = verifier::SystemStores::Load();
            inspection.storeFindings = stores->Findings();
        }
        return *stores;
    };
    if ((extras & kCountTrustedCerts) != 0)
        inspection.trustedCerts = StoreTrustedList(readStores()).Count();

    if (!bytes) {
        inspection.reason = Reason("module-unreadable", path);
        return inspection;
    }
    inspection.readable = true;
    inspection.bytes = std::move(bytes);
    std::optional<verifier::PeImage> image = verifier::PeImage::View(inspection.bytes->View());
    if (image) image->Know(inspection.bytes->KnownDigest());
    if (!image) {
        inspection.reason = Reason("not-a-module", path);
        return inspection;
    }
    const uint32_t unread = image->UnreadTableEntries();
    const auto refuse = [&](const char* id) {
        inspection.reason = Reason(id, path);
        inspection.reason.unreadTableEntries = unread;
        return inspection;
    };
    if (image->TableState() == verifier::PeImage::CertificateTable::Malformed) {
        return refuse("certificate-table-malformed");
    }
    if (image->SignatureBlob().empty()) return refuse("unsigned");
    std::optional<verifier::Pkcs7Message> message =
        verifier::Pkcs7Message::FromDer(image->SignatureBlob());
    if (!message) return refuse("signature-undecodable");
    // The design describes only signatures that carry their signer's issuer;
    // without a record the provider is not asked.
    const StoreTrustedList trusted(readStores());
    if (const char* why = DescribeSignatures(*message, trusted, &inspection.records)) {
        return refuse(why);
    }

    const verifier::TrustResult trust =
        verifier::VerifyImageSignature(*image, *message, stores->Anchors());
    const int32_t verdict = VerdictOf(trust.status, trust.lastError);
    for (SignInfo& record : inspection.records) record.trustVerdict = verdict;
    inspection.reason = Reason(trust.failure.cause.empty() ? "trusted" : trust.failure.cause, path);
    inspection.reason.unreadTableEntries = unread;
    AddProviderFacts(trust, *stores, &inspection.reason);
    // The provider stops at its first failure; the chains are all walked, so
    // that every missing root is named at once.
    inspection.chainTops = ChainTops(*message, *stores);
    if (verdict != kTrustOk) inspection.reason.missingRoots = MissingRoots(inspection.chainTops);
    return inspection;
}

TrustReason DecisionReason(const ModuleInspection& inspection, const std::string& expectedSigner) {
    TrustReason reason = inspection.reason;
    if (reason.id != "trusted" || AnySignerMatches(inspection.records, expectedSigner)) {
        return reason;
    }
    const ReasonWords words = WordsOf("signer-not-expected");
    reason.id = "signer-not-expected";
    reason.text = words.text;
    reason.advice = words.advice;
    return reason;
}

std::string InspectedMd5(const ModuleInspection& inspection, const std::string& path) {
    if (!inspection.bytes) return GetFileMd5(path);
    return verifier::Md5Hex(inspection.bytes->View());
}
