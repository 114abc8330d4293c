// A PKCS #7 signature on its own, described as a nested signature is: the
// decoding, the signer and its certificate, the chain fields, the time stamp,
// deeper nested signatures. Without the PE wrapping, the file and the trust
// provider this reaches far more inputs per second than fuzz_signed_module.
// The trusted-store list comes from the system root's stores once (the seed
// generator puts the fixture root and intermediate there).
#include <openssl/crypto.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/LegacyRsaKeys.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/SystemStores.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The list the library consults, made on demand, over stores read once.
const TrustedList& Trusted() {
    static const verifier::SystemStores stores = verifier::SystemStores::Load();
    static const StoreTrustedList trusted(stores);
    return trusted;
}

// Hex text: "%02x " per byte.
bool IsHexText(const std::string& text) {
    if (text.size() % 3 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 3) {
        if (!isxdigit(static_cast<unsigned char>(text[i])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 2] != ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!UseBuiltInRsaKeyMethod()) return 1;
    Trusted();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    SignInfoList records;
    ParseNestedSignature(Trusted(), std::vector<uint8_t>(data, data + size), &records);
    for (const SignInfo& record : records) {
        Check(record.digestAlgorithm >= kDigestSha1 && record.digestAlgorithm <= kDigestOther);
        Check(IsHexText(record.signerSerial) && IsHexText(record.issuerSerial) &&
              IsHexText(record.rootSerial));
        // Root serial and expiry come from one trusted entry: no entry, neither.
        if (record.rootSerial.empty()) Check(record.rootExpiry.empty());
    }
    // OpenSSL keeps a buffer per error-queue slot from input to input: freed
    // here, so that mallocs and frees balance and libFuzzer's leak check runs
    // only where there may be a leak.
    OPENSSL_thread_stop();
    return 0;
}
