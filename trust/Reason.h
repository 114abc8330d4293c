#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verifier/TrustCause.h"

// Every reason a module check gives, in the order of the administrators'
// table (docs/administrators.md): the trust provider's causes
// (verifier::TrustCause) and those the check judges itself (Trusted,
// SignerNotExpected, IssuerNotInSignature, NamesUnreadable).
enum class ReasonCode : uint8_t {
    Trusted,
    SignerNotExpected,
    ModuleUnreadable,
    NotAModule,
    Unsigned,
    CertificateTableMalformed,
    SignatureUndecodable,
    SignatureMalformed,
    SignerCertificateMissing,
    IssuerNotInSignature,
    NamesUnreadable,
    ImageDigestMismatch,
    MessageDigestMismatch,
    SignatureInvalid,
    RefusedDigest,
    RefusedCertificateDigest,
    IssuerNotFound,
    UntrustedRoot,
    ExplicitlyDistrusted,
    WrongUsage,
    CertificateExpired,
    CertificateNotYetValid,
    CertificateSignatureInvalid,
    ChainInvalid,
    TimeStampInvalid,
    NestedUndecodable,
    NestedTooDeep,
};
// The last of the table: ReasonIds walks the codes up to it.
constexpr ReasonCode kLastReasonCode = ReasonCode::NestedTooDeep;

// What a reason means, in one sentence, and what an administrator can do.
struct ReasonWords {
    const char* text;
    const char* advice;
};
// A reason's stable identifier ("issuer-not-found") and its words.
struct ReasonEntry {
    const char* id;
    ReasonWords words;
};
ReasonEntry EntryOf(ReasonCode code);
// The reason for a provider's cause; Trusted for TrustCause::None.
ReasonCode ReasonOf(verifier::TrustCause cause);
// The code of an identifier; nullopt for an unknown one.
std::optional<ReasonCode> ReasonNamed(const std::string& id);

// The text and advice of a reason identifier; both empty for an unknown one.
ReasonWords WordsOf(const std::string& id);
// Every identifier, in the order of the administrators' table.
std::vector<std::string> ReasonIds();
