#pragma once
#include <openssl/asn1.h>

#include <cstdint>
#include <optional>

#include "verifier/ByteView.h"

namespace platform {

// An ASN.1 UTCTime or GeneralizedTime as seconds since 1970 (UTC); nullopt
// when it is not a valid time.
std::optional<int64_t> Asn1TimeToUnix(const ASN1_TIME* time);

// Decodes one DER-encoded UTCTime or GeneralizedTime (a signing-time value).
std::optional<int64_t> DecodeDerTime(ByteView der);

}  // namespace platform
