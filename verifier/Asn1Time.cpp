/*
 * Turns ASN.1 times into Unix seconds, with DecodeDerTime parsing the bytes and Asn1TimeToUnix
 * validating and converting.
 */
#include "verifier/Asn1Time.h"

#include <ctime>

#include "verifier/detail/Asn1TimeImpl.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {

std::optional<int64_t> Asn1TimeToUnix(const ASN1_TIME* time) {
    OpenSslErrorScope errors;
    // Null is refused here because ASN1_TIME_to_tm would read it as the current time.
    if (time == nullptr || ASN1_TIME_check(time) != 1) return std::nullopt;
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    // timegm takes the fields as UTC; mktime would apply the local zone.
    return static_cast<int64_t>(timegm(&parts));
}

std::optional<int64_t> DecodeDerTime(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    Asn1TimePtr time(d2i_ASN1_TIME(nullptr, &cursor, static_cast<long>(der.size)));
    if (!time) return std::nullopt;
    return Asn1TimeToUnix(time.get());
}

}  // namespace verifier
