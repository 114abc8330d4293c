#include "verifier/Asn1Time.h"

#include <cctype>
#include <ctime>
#include <string>

#include "verifier/Oids.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/detail/Asn1TimeImpl.h"
#include "verifier/detail/OpenSslPtr.h"

namespace verifier {
namespace {

constexpr std::size_t kSecondsDigits = 14;  // YYYYMMDDHHMMSS

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// DER's GeneralizedTime: seconds always, UTC (Z), a fraction only when it is
// not zero and then without trailing zeros. The milliseconds are its first
// three digits.
std::optional<uint16_t> DerGeneralizedMilliseconds(const ASN1_GENERALIZEDTIME* time) {
    if (time == nullptr || ASN1_STRING_type(time) != V_ASN1_GENERALIZEDTIME) return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<std::size_t>(ASN1_STRING_length(time)));
    if (text.size() < kSecondsDigits + 1 || text.back() != 'Z') return std::nullopt;
    if (!AllDigits(text, 0, kSecondsDigits)) return std::nullopt;
    const std::size_t end = text.size() - 1;
    if (end == kSecondsDigits) return uint16_t{0};
    if (text[kSecondsDigits] != '.' || end == kSecondsDigits + 1) return std::nullopt;
    if (!AllDigits(text, kSecondsDigits + 1, end) || text[end - 1] == '0') return std::nullopt;
    std::string digits = text.substr(kSecondsDigits + 1, 3);
    digits.resize(3, '0');
    return static_cast<uint16_t>(std::stoi(digits));
}

}  // namespace

std::optional<int64_t> Asn1TimeToUnix(const ASN1_TIME* time) {
    OpenSslErrorScope errors;
    if (time == nullptr || ASN1_TIME_check(time) != 1) return std::nullopt;
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    return static_cast<int64_t>(timegm(&parts));
}

std::optional<TokenGenTime> GenTimeOf(const TS_TST_INFO* info) {
    if (info == nullptr) return std::nullopt;
    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info);
    const std::optional<uint16_t> milliseconds = DerGeneralizedMilliseconds(genTime);
    if (!milliseconds) return std::nullopt;
    const std::optional<int64_t> seconds = Asn1TimeToUnix(genTime);
    if (!seconds) return std::nullopt;
    return TokenGenTime{*seconds, *milliseconds};
}

std::optional<TokenGenTime> TimeStampTokenGenTime(ByteView token) {
    std::optional<Pkcs7Message> message = Pkcs7Message::TokenFromDer(token);
    if (!message || message->ContentTypeOid() != kTstInfoOid) return std::nullopt;
    OpenSslErrorScope errors;
    const ByteView content = message->Content();
    const unsigned char* cursor = content.data;
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &cursor, static_cast<long>(content.size)));
    return GenTimeOf(info.get());
}

std::optional<int64_t> DecodeDerTime(ByteView der) {
    OpenSslErrorScope errors;
    const unsigned char* cursor = der.data;
    Asn1TimePtr time(d2i_ASN1_TIME(nullptr, &cursor, static_cast<long>(der.size)));
    if (!time) return std::nullopt;
    return Asn1TimeToUnix(time.get());
}

}  // namespace verifier
