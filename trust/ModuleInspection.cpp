/*
 * Inspects the signatures of one module and explains the outcome. InspectModuleBytes goes through
 * the reading, the image, its certificate table and the signature message in turn, and the first
 * step that fails sets the reason and ends the inspection. If signatures can be described, the
 * trust provider is asked once, its verdict is put on the records, and the chains are walked for
 * missing roots. DecisionReason and InspectedMd5 work afterwards on the finished inspection, the
 * one adding the expected signer to the judgement, the other digesting the bytes it holds.
 */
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

// Causes that the chain builder judges, against ROOT and CA.
bool IsChainCause(ReasonCode code) {
    // Trusted counts as well, so a trusted module also gets the ROOT and CA folders;
    // DecisionReason keeps them when it changes the code to SignerNotExpected.
    switch (code) {
        case ReasonCode::Trusted:
        case ReasonCode::SignerNotExpected:
        case ReasonCode::IssuerNotFound:
        case ReasonCode::UntrustedRoot:
        case ReasonCode::WrongUsage:
        case ReasonCode::CertificateExpired:
        case ReasonCode::CertificateNotYetValid:
        case ReasonCode::CertificateSignatureInvalid:
        case ReasonCode::RefusedCertificateDigest:
        case ReasonCode::ChainInvalid:
            return true;
        default:
            return false;
    }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits and the terminating null: byte 0x0a becomes "0a", and no byte needs more than two
    // digits.
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

// Sets the code with its identifier and words, which travel together.
void SetCode(ReasonCode code, TrustReason* reason) {
    const ReasonEntry entry = EntryOf(code);
    reason->code = code;
    reason->id = entry.id;
    reason->text = entry.words.text;
    reason->advice = entry.words.advice;
}

TrustReason Reason(ReasonCode code, const std::string& file) {
    TrustReason reason;
    SetCode(code, &reason);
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
    // Depends on the code already being set, so the reason must be built before this function is
    // called.
    if (IsChainCause(reason->code)) {
        reason->storeFolder = stores.Folder("ROOT") + "; " + stores.Folder("CA");
    }
    if (reason->code == ReasonCode::ExplicitlyDistrusted) {
        reason->storeFolder = stores.Folder(verifier::SystemStores::kDisallowed);
    }
    // A certificate that lies in a store is named by its file there.
    if (std::optional<verifier::SystemStores::Place> place = stores.Locate(failure.thumbprint)) {
        // Replaces the module path set earlier, so file then names the certificate to look at
        // rather than the module.
        reason->file = place->file;
        // The folder is added only if the text does not hold it yet: a certificate found in ROOT
        // adds nothing to "ROOT folder; CA folder".
        if (reason->storeFolder.find(place->folder) == std::string::npos) {
            reason->storeFolder += (reason->storeFolder.empty() ? "" : "; ") + place->folder;
        }
    }
}

}  // namespace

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
    // Loads the stores on the first call and gives back the same ones later, so the count, the
    // records and the provider's answer rest on one reading.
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
        inspection.reason = Reason(ReasonCode::ModuleUnreadable, path);
        return inspection;
    }
    inspection.readable = true;
    // The inspection takes ownership before the image is viewed, because the image works on these
    // bytes and InspectedMd5 needs them later.
    inspection.bytes = std::move(bytes);
    std::optional<verifier::PeImage> image = verifier::PeImage::View(inspection.bytes->View());
    // Passes on a digest computed during the read; it is null when there was none, as with the
    // base class's KnownDigest.
    if (image) image->Know(inspection.bytes->KnownDigest());
    if (!image) {
        inspection.reason = Reason(ReasonCode::NotAModule, path);
        return inspection;
    }
    const uint32_t unread = image->UnreadTableEntries();
    // Returns a copy of the inspection as filled so far, so the bytes, the store findings and the
    // trusted count survive a refusal.
    const auto refuse = [&](ReasonCode code) {
        inspection.reason = Reason(code, path);
        inspection.reason.unreadTableEntries = unread;
        return inspection;
    };
    if (image->TableState() == verifier::PeImage::CertificateTable::Malformed) {
        return refuse(ReasonCode::CertificateTableMalformed);
    }
    if (image->SignatureBlob().empty()) return refuse(ReasonCode::Unsigned);
    std::optional<verifier::Pkcs7Message> message =
        verifier::Pkcs7Message::FromDer(image->SignatureBlob());
    if (!message) return refuse(ReasonCode::SignatureUndecodable);
    // The design describes only signatures that carry their signer's issuer;
    // without a record the provider is not asked.
    const StoreTrustedList trusted(readStores());
    // A returned code means that there is nothing to judge; the records then keep whatever verdict
    // they were created with.
    if (const std::optional<ReasonCode> why =
            DescribeSignatures(*message, trusted, &inspection.records)) {
        return refuse(*why);
    }

    const verifier::TrustResult trust =
        verifier::VerifyImageSignature(*image, *message, stores->Anchors());
    const int32_t verdict = VerdictOf(trust.status, trust.lastError);
    // One verdict covers the whole file, so each record gets the same one; SignaturesPass reads it
    // from the first record.
    for (SignInfo& record : inspection.records) record.trustVerdict = verdict;
    inspection.reason = Reason(ReasonOf(trust.failure.cause), path);
    // The reason was just built anew, so the count that refuse would have set has to be set again
    // here.
    inspection.reason.unreadTableEntries = unread;
    AddProviderFacts(trust, *stores, &inspection.reason);
    // The provider stops at its first failure; the chains are all walked, so
    // that every missing root is named at once.
    inspection.chainTops = ChainTops(*message, *stores);
    // Chains can lack a root although the verdict is good; the reason names them only for a
    // failure, while chainTops always shows them.
    if (verdict != kTrustOk) inspection.reason.missingRoots = MissingRoots(inspection.chainTops);
    return inspection;
}

TrustReason DecisionReason(const ModuleInspection& inspection, const std::string& expectedSigner) {
    TrustReason reason = inspection.reason;
    // An earlier failure keeps its own reason; the signer is compared only for a module that is
    // otherwise trusted.
    if (reason.code != ReasonCode::Trusted ||
        AnySignerMatches(inspection.records, expectedSigner)) {
        return reason;
    }
    // Only the code, identifier and words change; the provider's status, digests and folders stay
    // from the inspection.
    SetCode(ReasonCode::SignerNotExpected, &reason);
    return reason;
}

std::string InspectedMd5(const ModuleInspection& inspection, const std::string& path) {
    // Without bytes in memory the file is read again by path, and the text is empty if that fails
    // too.
    if (!inspection.bytes) return GetFileMd5(path);
    return verifier::Md5Hex(inspection.bytes->View());
}
