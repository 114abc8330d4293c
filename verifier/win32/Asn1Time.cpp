// A signing-time value: CryptDecodeObject with the signing-time structure
// type into a FILETIME.
#include "verifier/Asn1Time.h"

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

}  // namespace verifier
