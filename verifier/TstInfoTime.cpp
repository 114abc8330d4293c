// The genTime of a time-stamp token, read the same way on every system: the
// token's structure is followed field by field to its TSTInfo (the fields the
// authority's signature does not cover, such as the digest algorithms and
// the certificates, are skipped whole), whatever the system's message decoder
// makes of the rest.
#include <algorithm>
#include <cstddef>
#include <string>

#include "verifier/Asn1Time.h"

namespace verifier {
namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kExplicit0 = 0xA0;
// 1.2.840.113549.1.7.2 and 1.2.840.113549.1.9.16.1.4, DER content.
constexpr uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr uint8_t kTstInfoOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                   0x01, 0x09, 0x10, 0x01, 0x04};
constexpr uint8_t kGeneralizedTime = 0x18;
constexpr std::size_t kSecondsDigits = 14;  // YYYYMMDDHHMMSS

// One element with a definite length: its tag, and its content.
struct Element {
    uint8_t tag = 0;
    ByteView content;
};

bool ReadElement(ByteView* rest, Element* element) {
    if (rest->size < 2) return false;
    const uint8_t first = rest->data[1];
    std::size_t header = 2;
    std::size_t length = first;
    if (first == 0x80) return false;  // indefinite
    if (first > 0x80) {
        const std::size_t count = first - 0x80u;
        if (count > sizeof(uint32_t) || rest->size - 2 < count) return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | rest->data[2 + i];
        header += count;
    }
    if (rest->size - header < length) return false;
    element->tag = rest->data[0];
    element->content = rest->Sub(header, length);
    *rest = rest->Sub(header + length, rest->size - header - length);
    return true;
}

// The next element, which must have `tag`.
bool ReadTagged(ByteView* rest, uint8_t tag, Element* element) {
    return ReadElement(rest, element) && element->tag == tag;
}

template <std::size_t N>
bool IsOid(const Element& element, const uint8_t (&oid)[N]) {
    return element.tag == kOid && element.content.size == N &&
           std::equal(oid, oid + N, element.content.data);
}

bool Digits(const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

int Number(const std::string& text, std::size_t at, std::size_t count) {
    return std::stoi(text.substr(at, count));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// DER's GeneralizedTime: seconds always, UTC (Z), a fraction only when it is
// not zero and then without trailing zeros; every field in its range.
std::optional<TokenGenTime> ParseDerGeneralizedTime(const std::string& text) {
    if (text.size() < kSecondsDigits + 1 || text.back() != 'Z') return std::nullopt;
    if (!Digits(text, 0, kSecondsDigits)) return std::nullopt;
    const std::size_t end = text.size() - 1;
    uint16_t milliseconds = 0;
    if (end != kSecondsDigits) {
        if (text[kSecondsDigits] != '.' || end == kSecondsDigits + 1) return std::nullopt;
        if (!Digits(text, kSecondsDigits + 1, end) || text[end - 1] == '0') return std::nullopt;
        const std::size_t fraction = end - (kSecondsDigits + 1);
        std::string digits = text.substr(kSecondsDigits + 1, fraction < 3 ? fraction : 3);
        digits.resize(3, '0');
        milliseconds = static_cast<uint16_t>(std::stoi(digits));
    }
    const int year = Number(text, 0, 4), month = Number(text, 4, 2), day = Number(text, 6, 2);
    const int hour = Number(text, 8, 2), minute = Number(text, 10, 2), second = Number(text, 12, 2);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    const int64_t days = DaysFromCivil(year, month, day);
    return TokenGenTime{days * 86400 + hour * 3600 + minute * 60 + second, milliseconds};
}

}  // namespace

std::optional<TokenGenTime> TimeStampTokenGenTime(ByteView token) {
    // ContentInfo { signedData, [0] { SignedData { version, digestAlgorithms,
    // encapContentInfo { TSTInfo, [0] { OCTET STRING } } ... } } }
    Element info, type, explicitData, signedData, field, encap, contentType, explicitContent,
        octets;
    if (!ReadTagged(&token, kSequence, &info)) return std::nullopt;
    ByteView rest = info.content;
    if (!ReadTagged(&rest, kOid, &type) || !IsOid(type, kSignedDataOid) ||
        !ReadTagged(&rest, kExplicit0, &explicitData)) {
        return std::nullopt;
    }
    rest = explicitData.content;
    if (!ReadTagged(&rest, kSequence, &signedData)) return std::nullopt;
    rest = signedData.content;
    if (!ReadElement(&rest, &field) || !ReadElement(&rest, &field) ||
        !ReadTagged(&rest, kSequence, &encap)) {
        return std::nullopt;
    }
    rest = encap.content;
    if (!ReadTagged(&rest, kOid, &contentType) || !IsOid(contentType, kTstInfoOid) ||
        !ReadTagged(&rest, kExplicit0, &explicitContent)) {
        return std::nullopt;
    }
    rest = explicitContent.content;
    if (!ReadTagged(&rest, kOctetString, &octets)) return std::nullopt;
    return TstInfoGenTime(octets.content);
}

std::optional<TokenGenTime> TstInfoGenTime(ByteView tstInfo) {
    Element info;
    if (!ReadElement(&tstInfo, &info) || info.tag != kSequence) return std::nullopt;
    // version, policy, messageImprint, serialNumber, then genTime.
    ByteView fields = info.content;
    Element field;
    for (int skipped = 0; skipped < 4; ++skipped) {
        if (!ReadElement(&fields, &field)) return std::nullopt;
    }
    if (!ReadElement(&fields, &field) || field.tag != kGeneralizedTime) return std::nullopt;
    return ParseDerGeneralizedTime(
        std::string(reinterpret_cast<const char*>(field.content.data), field.content.size));
}

}  // namespace verifier
