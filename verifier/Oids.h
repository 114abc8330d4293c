#pragma once

// The object identifiers that the verifier and its users look for, in dotted
// form; they are compared as exact, case-sensitive strings.
namespace verifier {

// Digest algorithms that a signature record names.
constexpr const char* kSha1Oid = "1.3.14.3.2.26";
constexpr const char* kSha256Oid = "2.16.840.1.101.3.4.2.1";

// The Authenticode content, and the signer attributes that carry a nested
// signature and an RFC 3161 time-stamp token.
constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kTimeStampTokenOid = "1.3.6.1.4.1.311.3.3.1";

// PKCS #9 signing time and counter-signature, and the content of a time-stamp
// token (TSTInfo).
constexpr const char* kSigningTimeOid = "1.2.840.113549.1.9.5";
constexpr const char* kCounterSignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kTstInfoOid = "1.2.840.113549.1.9.16.1.4";

}  // namespace verifier
