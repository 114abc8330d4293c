/*
 * Holds the words for each reason code in one table and converts between codes, identifiers and
 * the verifier's causes. EntryOf is the table; the lookups by identifier and the list of
 * identifiers are loops over it, so neither needs a second list that could drift from it. Those
 * loops count from 0 to kLastReasonCode, which relies on the enumerators being consecutive and on
 * that constant naming the last of them. A cause enters another way: ReasonOf gives its code, for
 * which EntryOf has the words. No state is kept, so the order of calls does not matter.
 */
#include "trust/Reason.h"

// One case per code and no default, so that -Wswitch names a code without
// its words.
ReasonEntry EntryOf(ReasonCode code) {
    // The entries point at string literals, which live as long as the program, so a caller may
    // keep the returned pointers and must not free them.
    switch (code) {
        case ReasonCode::Trusted:
            return {"trusted",
                    {"every signature verifies and chains to a root in ROOT",
                     "nothing: the module passes"}};
        // ReasonOf has no cause that leads here: the signatures did verify, and only the
        // comparison with the expected signer's name failed.
        case ReasonCode::SignerNotExpected:
            return {"signer-not-expected",
                    {"the signatures are trusted, but no signer name contains the expected signer",
                     "check who published the module; the expected signer is a setting of the "
                     "deployment"}};
        case ReasonCode::ModuleUnreadable:
            return {"module-unreadable",
                    {"the module file cannot be read",
                     "check that it is a regular file the host can read"}};
        case ReasonCode::NotAModule:
            return {"not-a-module",
                    {"the file is not a module (no PE image)",
                     "replace it with the module as shipped"}};
        // Absence is kept apart from damage because the remedy differs: an unsigned module needs a
        // signed build, while a broken table or an undecodable signature needs an intact copy.
        case ReasonCode::Unsigned:
            return {"unsigned",
                    {"the module carries no signature", "install a signed build of the module"}};
        case ReasonCode::CertificateTableMalformed:
            return {"certificate-table-malformed",
                    {"the module's certificate table is damaged",
                     "replace the module with an intact copy"}};
        case ReasonCode::SignatureUndecodable:
            return {"signature-undecodable",
                    {"the module's signature does not decode",
                     "replace the module with an intact copy"}};
        // Here the signature did decode, but what came out is incomplete. A missing signer
        // certificate has its own code, since that is for the publisher to supply.
        case ReasonCode::SignatureMalformed:
            return {"signature-malformed",
                    {"the signature lacks a part every signature has (its signer, its signed "
                     "attributes or its content)",
                     "replace the module with an intact copy"}};
        case ReasonCode::SignerCertificateMissing:
            return {"signer-certificate-missing",
                    {"the signature does not carry its signer's certificate",
                     "ask the publisher for a module signed with the certificate included"}};
        // Another code that no cause maps to. It concerns the signature's own certificates only,
        // whereas issuer-not-found means that the stores lack the issuer as well.
        case ReasonCode::IssuerNotInSignature:
            return {"issuer-not-in-signature",
                    {"the module is signed, but its signature does not carry the certificate "
                     "that issued the signer's, so the check does not describe it",
                     "ask the publisher to sign with the intermediate certificate included"}};
        case ReasonCode::NamesUnreadable:
            return {"names-unreadable",
                    {"a certificate in the signature has a name that cannot be read",
                     "ask the publisher which certificate it signed with"}};
        // This code and the next two follow the evidence step by step: the file against the signed
        // image digest, the signed content against its message digest, and the signature value
        // against the signer's key.
        case ReasonCode::ImageDigestMismatch:
            return {"image-digest-mismatch",
                    {"the module was changed after it was signed: its digest is not the one "
                     "signed",
                     "replace it with the module as shipped, and find out what changed it"}};
        case ReasonCode::MessageDigestMismatch:
            return {"message-digest-mismatch",
                    {"the signature's digest of what it signs does not match",
                     "replace the module with an intact copy"}};
        case ReasonCode::SignatureInvalid:
            return {"signature-invalid",
                    {"the signature value does not verify with the signer's key",
                     "replace the module with an intact copy"}};
        // The two refusals differ in what has to be replaced: here the digest under the signature
        // itself, in the next case a certificate of the chain that was signed with such a digest.
        case ReasonCode::RefusedDigest:
            return {"refused-digest",
                    {"the signature rests on MD5 (or an older digest), which is refused",
                     "ask the publisher for a module signed with SHA-256"}};
        case ReasonCode::RefusedCertificateDigest:
            return {"refused-certificate-digest",
                    {"a certificate of the chain is signed with MD5 (or an older digest), which "
                     "is refused",
                     "ask the publisher for a module signed under a current certificate"}};
        // Here the chain stops at a certificate whose issuer is nowhere to be found. If the
        // signature carried that root but ROOT did not hold it, the chain would be complete and
        // the reason would be untrusted-root instead.
        case ReasonCode::IssuerNotFound:
            return {"issuer-not-found",
                    {"no certificate in the signature or in the stores issued the certificate "
                     "named: the chain does not reach a root",
                     "put the issuer named (the root) into ROOT, or the intermediate into CA"}};
        case ReasonCode::UntrustedRoot:
            return {"untrusted-root",
                    {"the chain ends at a root that is not in ROOT",
                     "if this root is to be trusted, put it into ROOT"}};
        case ReasonCode::ExplicitlyDistrusted:
            return {"explicitly-distrusted",
                    {"a certificate of the chain is in Disallowed",
                     "remove it from Disallowed only if distrusting it was a mistake"}};
        case ReasonCode::WrongUsage:
            return {"wrong-usage",
                    {"a certificate of the chain does not allow code signing (for a time stamp: "
                     "time stamping)",
                     "ask the publisher to sign with a code-signing certificate"}};
        // The verifier's ChainStatus folds this case and the next into one status. They are
        // separate codes here because a new signature helps against expiry, while a certificate
        // that is not yet valid points to a wrong clock.
        case ReasonCode::CertificateExpired:
            return {"certificate-expired",
                    {"a certificate was past its expiry at the time judged (the time stamp's, or "
                     "now without one)",
                     "ask the publisher for a module signed with a time stamp, or signed again"}};
        case ReasonCode::CertificateNotYetValid:
            return {"certificate-not-yet-valid",
                    {"a certificate was not yet valid at the time judged",
                     "check the system clock, or the time stamp's time"}};
        case ReasonCode::CertificateSignatureInvalid:
            return {"certificate-signature-invalid",
                    {"a certificate's signature does not verify with its issuer's key",
                     "check the certificates in the stores; replace the module with an intact "
                     "copy"}};
        // ReasonOf also falls back to this code, so its words stay general and send the reader to
        // the detail.
        case ReasonCode::ChainInvalid:
            return {"chain-invalid",
                    {"the chain is not valid (see detail)", "see the detail named"}};
        case ReasonCode::TimeStampInvalid:
            return {"time-stamp-invalid",
                    {"a time stamp does not verify (see detail)",
                     "ask the publisher for a module time-stamped again"}};
        case ReasonCode::NestedUndecodable:
            return {
                "nested-undecodable",
                {"a nested signature does not decode", "replace the module with an intact copy"}};
        case ReasonCode::NestedTooDeep:
            return {"nested-too-deep",
                    {"signatures are nested deeper than are followed",
                     "replace the module with an intact copy"}};
    }
    // Reached only by a number cast to ReasonCode that is no enumerator. Empty strings rather than
    // null pointers keep the result usable as text.
    return {"", {"", ""}};
}

// Translates name by name, because a numeric cast would go wrong: ReasonCode also has values that
// no cause produces, such as SignerNotExpected at 1, and these shift whatever follows them.
ReasonCode ReasonOf(verifier::TrustCause cause) {
    using verifier::TrustCause;
    switch (cause) {
        // The only cause that becomes Trusted, so it must stand for "no fault found" and nothing
        // else.
        case TrustCause::None:
            return ReasonCode::Trusted;
        case TrustCause::ModuleUnreadable:
            return ReasonCode::ModuleUnreadable;
        case TrustCause::NotAModule:
            return ReasonCode::NotAModule;
        case TrustCause::CertificateTableMalformed:
            return ReasonCode::CertificateTableMalformed;
        case TrustCause::Unsigned:
            return ReasonCode::Unsigned;
        case TrustCause::SignatureUndecodable:
            return ReasonCode::SignatureUndecodable;
        case TrustCause::SignatureMalformed:
            return ReasonCode::SignatureMalformed;
        case TrustCause::SignerCertificateMissing:
            return ReasonCode::SignerCertificateMissing;
        case TrustCause::ImageDigestMismatch:
            return ReasonCode::ImageDigestMismatch;
        case TrustCause::MessageDigestMismatch:
            return ReasonCode::MessageDigestMismatch;
        case TrustCause::SignatureInvalid:
            return ReasonCode::SignatureInvalid;
        case TrustCause::RefusedDigest:
            return ReasonCode::RefusedDigest;
        case TrustCause::RefusedCertificateDigest:
            return ReasonCode::RefusedCertificateDigest;
        case TrustCause::IssuerNotFound:
            return ReasonCode::IssuerNotFound;
        case TrustCause::UntrustedRoot:
            return ReasonCode::UntrustedRoot;
        case TrustCause::ExplicitlyDistrusted:
            return ReasonCode::ExplicitlyDistrusted;
        case TrustCause::WrongUsage:
            return ReasonCode::WrongUsage;
        case TrustCause::CertificateExpired:
            return ReasonCode::CertificateExpired;
        case TrustCause::CertificateNotYetValid:
            return ReasonCode::CertificateNotYetValid;
        case TrustCause::CertificateSignatureInvalid:
            return ReasonCode::CertificateSignatureInvalid;
        case TrustCause::ChainInvalid:
            return ReasonCode::ChainInvalid;
        case TrustCause::TimeStampInvalid:
            return ReasonCode::TimeStampInvalid;
        case TrustCause::NestedUndecodable:
            return ReasonCode::NestedUndecodable;
        case TrustCause::NestedTooDeep:
            return ReasonCode::NestedTooDeep;
    }
    // A value outside the cases above counts as a failure. Returning Trusted here would let an
    // unknown cause pass as a success.
    return ReasonCode::ChainInvalid;
}

// Searches the table from the start: "issuer-not-found" is code 16 and so is found on the 17th
// pass. The comparison is exact, so "Trusted" with a capital finds nothing.
std::optional<ReasonCode> ReasonNamed(const std::string& id) {
    // The counter is an int because an enum class has no ++; each value is cast back before the
    // table is asked.
    for (int code = 0; code <= static_cast<int>(kLastReasonCode); ++code) {
        const ReasonCode reason = static_cast<ReasonCode>(code);
        // The first match wins, so two codes must not share an identifier: the later one could
        // never be found by name.
        if (id == EntryOf(reason).id) return reason;
    }
    return std::nullopt;
}

ReasonWords WordsOf(const std::string& id) {
    const std::optional<ReasonCode> code = ReasonNamed(id);
    // An unknown identifier is no error here; the caller can recognise it by the empty text and
    // needs no null check.
    if (!code) return {"", ""};
    return EntryOf(*code).words;
}

// Gives 27 identifiers, from "trusted" to "nested-too-deep". A code added after NestedTooDeep
// stays out of this list, and unknown to ReasonNamed, until kLastReasonCode is moved to it.
std::vector<std::string> ReasonIds() {
    std::vector<std::string> ids;
    for (int code = 0; code <= static_cast<int>(kLastReasonCode); ++code) {
        ids.emplace_back(EntryOf(static_cast<ReasonCode>(code)).id);
    }
    return ids;
}
