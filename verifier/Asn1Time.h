#pragma once
#include <cstdint>
#include <optional>

#include "verifier/ByteView.h"

namespace verifier {

// Decodes one DER-encoded UTCTime or GeneralizedTime (a signing-time value)
// as seconds since 1970 (UTC); nullopt when it is not a valid time.
std::optional<int64_t> DecodeDerTime(ByteView der);

}  // namespace verifier
