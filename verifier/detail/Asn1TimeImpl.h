#pragma once
// The OpenSSL side of verifier/Asn1Time.h, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/asn1.h>

#include <cstdint>
#include <optional>

namespace verifier {

// An ASN.1 UTCTime or GeneralizedTime as seconds since 1970 (UTC); nullopt
// when it is not a valid time.
std::optional<int64_t> Asn1TimeToUnix(const ASN1_TIME* time);

}  // namespace verifier
