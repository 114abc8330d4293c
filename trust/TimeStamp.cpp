#include "trust/TimeStamp.h"

#include <optional>
#include <vector>

#include "verifier/Asn1Time.h"
#include "verifier/Oids.h"

namespace {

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

// The RFC 3161 time: the genTime of the TSTInfo that the token's authority
// signed, as the verifier reads it. A DER walk to the first OCTET STRING
// anywhere in the token would find one in its unsigned parts (its digest
// algorithms, say) first, and show a time that nobody signed.
bool ReadTokenTime(const std::vector<uint8_t>& token, platform::SystemTime* time) {
    const std::optional<verifier::TokenGenTime> genTime =
        verifier::TimeStampTokenGenTime(verifier::ByteView(token));
    if (!genTime) return false;
    std::optional<platform::SystemTime> local = platform::UnixToLocal(genTime->seconds);
    if (!local) return false;
    local->milliseconds = genTime->milliseconds;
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
