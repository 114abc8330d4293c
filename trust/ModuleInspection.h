#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trust/ChainTop.h"
#include "trust/ModuleBytes.h"
#include "trust/Reason.h"
#include "trust/SignInfo.h"
#include "verifier/ByteView.h"
#include "verifier/SystemStores.h"

// Why a module check came out as it did: one stable identifier (the table in
// docs/administrators.md lists them all) and the facts behind it. The verdict
// codes and the report line are untouched by it; it travels beside them to
// the tools that explain a check.
struct TrustReason {
    ReasonCode code = ReasonCode::Trusted;
    std::string id;           // code's identifier: "trusted", "issuer-not-found"...
    std::string text;         // what it means, in one sentence
    std::string advice;       // what an administrator can do about it
    std::string file;         // the module file, or the store file concerned
    std::string certificate;  // the certificate concerned (display name, UTF-8)
    std::string thumbprint;   // its SHA-1 digest, lower-case hex
    std::string issuer;       // the issuer that no store holds, where that is the cause
    // Every root that ROOT lacks for a chain of the file (the signatures'
    // and their time stamps'), each once; empty when the check is trusted.
    std::vector<std::string> missingRoots;
    std::string storeFolder;  // the store folder(s) consulted or concerned, "; " between
    std::string part;         // "signature", "time-stamp" or "counter-signature"
    std::string detail;       // the verifier's own words, when it has more to say
    int signature = 0;        // 1 the primary, 2... nested ones in the order checked; 0 none
    bool providerAsked = false;
    uint32_t providerStatus = 0;
    std::string providerStatusName;
    std::string digestAlgorithm;  // of the primary signature's image digest
    std::string imageDigestComputed;
    std::string imageDigestSigned;
    uint32_t unreadTableEntries = 0;  // certificate-table entries after the one read
};

// One inspection of a module file, as the module check makes it and the tools
// show it: the file read once, its signature decoded once, the stores read
// once (afresh) and shared by the records and the verdict.
struct ModuleInspection {
    bool readable = false;
    SignInfoList records;  // as GetProcessCertiInfo appends them
    // The top of each chain: the signatures' in record order, each followed
    // by its time stamps' (ChainTop::signature numbers the records from 1).
    std::vector<ChainTop> chainTops;
    TrustReason reason;  // why the records and the verdict are what they are
    std::vector<verifier::StoreFinding> storeFindings;
    std::size_t trustedCerts = 0;  // entries of the trusted-store list, when asked for
    // The bytes inspected, for a digest of exactly what was inspected.
    std::shared_ptr<const ModuleBytes> bytes;
};

enum InspectionExtras : unsigned { kCountTrustedCerts = 1 };
ModuleInspection InspectModule(const std::string& path, unsigned extras = 0);
// The same over bytes already obtained (null: the file could not be read).
ModuleInspection InspectModuleBytes(const std::string& path,
                                    std::shared_ptr<const ModuleBytes> bytes, unsigned extras = 0);

// The reason for the check's decision against an expected signer: the
// inspection's own, or "signer-not-expected" when the signatures are trusted
// but no signer matches.
TrustReason DecisionReason(const ModuleInspection& inspection, const std::string& expectedSigner);

// The MD5 of the inspected bytes as 32 lower-case hex digits (GetFileMd5 of
// `path` when they were not read whole).
std::string InspectedMd5(const ModuleInspection& inspection, const std::string& path);
