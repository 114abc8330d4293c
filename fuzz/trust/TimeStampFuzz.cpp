// GetTimeStampTime on a signer whose unauthenticated attribute carries
// arbitrary bytes as its value. The first byte picks the attribute:
//   0  an RFC 3161 time-stamp token (1.3.6.1.4.1.311.3.3.1)
//   1  a PKCS #9 counter-signature (1.2.840.113549.1.9.6), decoded as a signer
//   2  both, the counter-signature first, each with the same value
// A time that comes out must be a real local time.
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <stdlib.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "platform/LocalTime.h"
#include "trust/TimeStamp.h"
#include "verifier/Oids.h"
#include "verifier/SignerInfo.h"
#include "verifier/detail/OpenSslPtr.h"
#include "verifier/detail/SignerInfoImpl.h"

namespace {

using verifier::kCounterSignatureOid;
using verifier::kTimeStampTokenOid;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The value is kept as its raw encoding: re-encoding writes these very bytes.
bool AddRawAttribute(PKCS7_SIGNER_INFO* signer, const char* oid, const uint8_t* data, size_t size) {
    const int nid = OBJ_txt2nid(oid);
    ASN1_STRING* raw = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (raw == nullptr || nid == NID_undef) return false;
    if (ASN1_STRING_set(raw, data, static_cast<int>(size)) != 1 ||
        PKCS7_add_attribute(signer, nid, V_ASN1_SEQUENCE, raw) != 1) {
        ASN1_STRING_free(raw);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Local time without daylight saving keeps the check simple and the runs alike.
    setenv("TZ", "CST-8", 1);
    tzset();
    if (OBJ_txt2nid(kTimeStampTokenOid) == NID_undef)
        OBJ_create(kTimeStampTokenOid, "qorTimeStampToken", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 70000) return 0;
    const uint8_t mode = data[0] % 3;
    PKCS7_SIGNER_INFO* owned = PKCS7_SIGNER_INFO_new();
    if (owned == nullptr) return 0;
    verifier::SignerInfoPtr signer(owned);
    bool added = true;
    if (mode != 0) added = AddRawAttribute(owned, kCounterSignatureOid, data + 1, size - 1);
    if (mode != 1) added = added && AddRawAttribute(owned, kTimeStampTokenOid, data + 1, size - 1);
    if (!added) return 0;

    const verifier::SignerInfo view = verifier::ViewSigner(owned);
    platform::SystemTime time;
    Check(GetTimeStampTime(view, &time));
    if (time != platform::SystemTime()) Check(platform::IsValidSystemTime(time));
    // OpenSSL keeps a buffer per error-queue slot from input to input: freed
    // here, so that mallocs and frees balance and libFuzzer's leak check runs
    // only where there may be a leak.
    OPENSSL_thread_stop();
    return 0;
}
