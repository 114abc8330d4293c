#include "trust/TimeStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "verifier/Asn1Time.h"
#include "verifier/Oids.h"

namespace {

constexpr uint32_t kOctetStringTag = 4;
constexpr uint32_t kGeneralizedTimeTag = 24;
constexpr std::size_t kTimeTextBuffer = 256;

bool IsFindableKind(uint8_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 10:
        case 12:
        case 19:
        case 20:
        case 22:
        case 23:
        case 24:
        case 30:
            return true;
        default:
            return false;
    }
}

bool IsEnteredKind(uint8_t kind) {
    return kind == 32 || kind == 33 || kind == 35 || kind == 36 || kind == 48 || kind == 49;
}

// Reads the length field after the identifier byte at `position`: the header
// size, and the content length read most significant byte first. A first
// length byte up to 0x80 is the length itself (0x80 counts as 128). False when
// the announced length bytes are not there; a length that exceeds `limit` is
// reported as `limit + 1`, so that it can never be taken for one that fits.
bool ReadLength(const uint8_t* data, uint32_t length, uint32_t position, uint32_t limit,
                uint32_t* header, uint32_t* contentLength) {
    const uint8_t first = data[position + 1];
    if (first <= 0x80) {
        *header = 2;
        *contentLength = first;
        return true;
    }
    const uint32_t count = first - 0x80u;
    if (length - position - 2 < count) return false;
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value = value << 8 | data[position + 2 + i];
        if (value > limit) {
            value = static_cast<uint64_t>(limit) + 1;
            break;
        }
    }
    *header = count + 2;
    *contentLength = static_cast<uint32_t>(value);
    return true;
}

// The RFC 3161 time: GeneralizedTime text inside the encoded TSTInfo inside
// the token. The members scanned before the first mismatch are used.
bool ReadTokenTime(const std::vector<uint8_t>& token, platform::SystemTime* time) {
    uint32_t infoOffset = 0;
    uint32_t infoLength = 0;
    if (token.size() > UINT32_MAX) return false;
    if (!FindDerElement(kOctetStringTag, token.data(), static_cast<uint32_t>(token.size()),
                        &infoOffset, &infoLength)) {
        return false;
    }
    const uint8_t* info = token.data() + infoOffset;
    uint32_t textOffset = 0;
    uint32_t textLength = 0;
    if (!FindDerElement(kGeneralizedTimeTag, info, infoLength, &textOffset, &textLength)) {
        return false;
    }
    // A longer text is cut to what the buffer holds.
    char text[kTimeTextBuffer] = {};
    std::memcpy(text, info + textOffset, std::min<std::size_t>(textLength, kTimeTextBuffer - 1));

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::sscanf(text, "%04d%02d%02d%02d%02d%02d.%03dZ", &year, &month, &day, &hour, &minute,
                &second, &millisecond);
    // Numbers outside a field's range make no valid time (a FILETIME cannot be
    // made from them), rather than wrapping into one.
    const int fields[] = {year, month, day, hour, minute, second, millisecond};
    for (int field : fields) {
        if (field < 0 || field > UINT16_MAX) return false;
    }
    platform::SystemTime utc;
    utc.year = static_cast<uint16_t>(year);
    utc.month = static_cast<uint16_t>(month);
    utc.day = static_cast<uint16_t>(day);
    utc.hour = static_cast<uint16_t>(hour);
    utc.minute = static_cast<uint16_t>(minute);
    utc.second = static_cast<uint16_t>(second);
    utc.milliseconds = static_cast<uint16_t>(millisecond);
    std::optional<platform::SystemTime> local = platform::UtcToLocal(utc);
    if (!local) return false;
    *time = *local;
    return true;
}

}  // namespace

bool FindDerElement(uint32_t wantedTag, const uint8_t* data, uint32_t length, uint32_t* offset,
                    uint32_t* contentLength) {
    uint32_t position = 0;
    while (position < length) {
        if (length - position < 2) return false;
        const uint8_t kind = data[position] & 0x3F;
        if (IsFindableKind(kind)) {
            uint32_t header = 0;
            uint32_t content = 0;
            const uint32_t room = length - position;
            if (!ReadLength(data, length, position, room, &header, &content)) return false;
            if (room - header < content) return false;
            if (kind == wantedTag) {
                *offset = position + header;
                *contentLength = content;
                return true;
            }
            position += header + content;
        } else if (kind == 5) {
            if (data[position + 1] != 0) return false;
            position += 2;
        } else if (kind == 6) {
            const uint32_t content = data[position + 1];
            if (length - position - 2 < content) return false;
            position += 2 + content;
        } else if (IsEnteredKind(kind)) {
            // Only the header is skipped; the content length is not checked.
            uint32_t header = 0;
            uint32_t content = 0;
            if (!ReadLength(data, length, position, length, &header, &content)) return false;
            position += header;
        } else if (kind == 34) {
            position += 2;
        } else {
            return false;
        }
    }
    return false;
}

bool GetSigningTime(const verifier::SignerInfo& counterSigner, platform::SystemTime* time) {
    for (const verifier::SignerAttribute& attribute : counterSigner.AuthenticatedAttributes()) {
        if (attribute.oid != verifier::kSigningTimeOid) continue;
        // Only the first signing-time attribute counts, whether it decodes or not.
        if (attribute.values.empty()) return false;
        std::optional<int64_t> seconds = verifier::DecodeDerTime(attribute.values.front());
        if (!seconds) return false;
        std::optional<platform::SystemTime> local = platform::UnixToLocal(*seconds);
        if (!local) return false;
        *time = *local;
        return true;
    }
    return false;
}

bool GetTimeStampTime(const verifier::SignerInfo& signer, platform::SystemTime* time) {
    for (const verifier::SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.values.empty()) continue;
        if (attribute.oid == verifier::kCounterSignatureOid) {
            std::optional<verifier::SignerInfo> counterSigner =
                verifier::SignerInfo::FromDer(attribute.values.front());
            if (counterSigner) GetSigningTime(*counterSigner, time);
        } else if (attribute.oid == verifier::kTimeStampTokenOid) {
            ReadTokenTime(attribute.values.front(), time);
        }
    }
    return true;
}
