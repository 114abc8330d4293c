#pragma once
#include <cstdint>
#include <optional>

#include "verifier/ByteView.h"

namespace verifier {

// Decodes one DER-encoded UTCTime or GeneralizedTime (a signing-time value)
// as seconds since 1970 (UTC); nullopt when it is not a valid time.
std::optional<int64_t> DecodeDerTime(ByteView der);

// The genTime of an RFC 3161 time-stamp token: the time its authority signed,
// read from the TSTInfo that the token's signature covers (seconds since 1970,
// UTC, and the milliseconds of its fraction). nullopt when the bytes are no
// such token or its genTime is not in the DER form that the RFC requires
// (YYYYMMDDHHMMSS, an optional fraction without trailing zeros, then Z):
// a time with an offset is no valid time stamp.
struct TokenGenTime {
    int64_t seconds = 0;
    uint16_t milliseconds = 0;
};
std::optional<TokenGenTime> TimeStampTokenGenTime(ByteView token);
// The same from the encoded TSTInfo itself.
std::optional<TokenGenTime> TstInfoGenTime(ByteView tstInfo);

}  // namespace verifier
