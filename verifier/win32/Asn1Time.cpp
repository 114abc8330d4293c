// A signing-time value: CryptDecodeObject with the signing-time structure
// type into a FILETIME. A time-stamp token's genTime: the token decoded as a
// signed message, its TSTInfo content read by TstInfoGenTime.
#include "verifier/Asn1Time.h"

#include <cstring>
#include <string>
#include <vector>

#include "verifier/Oids.h"
#include "verifier/win32/CryptoApi.h"

namespace verifier {
std::optional<int64_t> DecodeDerTime(ByteView der) {
    FILETIME time{};
    DWORD size = sizeof(time);
    if (!CryptDecodeObject(kEncoding, szOID_RSA_signingTime, der.data, static_cast<DWORD>(der.size),
                           0, &time, &size)) {
        return std::nullopt;
    }
    return UnixSeconds(time);
}

namespace {

// One message parameter (no signer index), read as its size and then its bytes.
bool MessageParam(HCRYPTMSG message, DWORD type, std::vector<uint8_t>* bytes) {
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, 0, nullptr, &size)) return false;
    bytes->assign(size, 0);
    if (size != 0 && !CryptMsgGetParam(message, type, 0, bytes->data(), &size)) return false;
    bytes->resize(size);
    return true;
}

// The content as CryptoAPI hands it over for a content type other than data:
// still wrapped in the OCTET STRING that carries it in the message. The bytes
// inside it; the whole when there is no such wrapping.
ByteView Unwrapped(const std::vector<uint8_t>& content) {
    const ByteView whole(content);
    if (content.size() < 2 || content[0] != 0x04) return whole;
    std::size_t header = 2;
    std::size_t length = content[1];
    if (content[1] > 0x80) {
        const std::size_t count = content[1] - 0x80u;
        if (count > sizeof(uint32_t) || content.size() - 2 < count) return whole;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | content[2 + i];
        header += count;
    }
    if (content[1] == 0x80 || content.size() - header != length) return whole;
    return whole.Sub(header, length);
}

}  // namespace

std::optional<TokenGenTime> TimeStampTokenGenTime(ByteView token) {
    HCRYPTMSG message = CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr);
    if (message == nullptr) return std::nullopt;
    std::vector<uint8_t> type;
    std::vector<uint8_t> content;
    const bool read = CryptMsgUpdate(message, token.data, static_cast<DWORD>(token.size), TRUE) &&
                      MessageParam(message, CMSG_INNER_CONTENT_TYPE_PARAM, &type) &&
                      MessageParam(message, CMSG_CONTENT_PARAM, &content);
    CryptMsgClose(message);
    // The content type comes as a zero-terminated dotted text.
    if (!read || type.empty() ||
        std::string(reinterpret_cast<const char*>(type.data())) != kTstInfoOid) {
        return std::nullopt;
    }
    return TstInfoGenTime(Unwrapped(content));
}

}  // namespace verifier
