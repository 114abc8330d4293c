#include "fuzz/support/LegacyRsaKeys.h"

// The engine interface is the only way to choose OpenSSL's built-in key
// method; it is deprecated in 3.0 and still there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/engine.h>
#include <openssl/evp.h>

namespace {

const int kRsa[] = {EVP_PKEY_RSA};

// The engine offers RSA only, and for it OpenSSL's own method.
int KeyMethods(ENGINE*, EVP_PKEY_METHOD** method, const int** nids, int nid) {
    if (method == nullptr) {
        *nids = kRsa;
        return 1;
    }
    *method = nid == EVP_PKEY_RSA ? const_cast<EVP_PKEY_METHOD*>(EVP_PKEY_meth_find(nid)) : nullptr;
    return *method != nullptr ? 1 : 0;
}

}  // namespace

bool UseBuiltInRsaKeyMethod() {
    ENGINE* engine = ENGINE_new();
    if (engine == nullptr) return false;
    // OpenSSL's engine list and default table keep their own references: the
    // one of ENGINE_new goes, and OpenSSL frees the engine at its clean-up.
    const bool set = ENGINE_set_id(engine, "qorclient-fuzz-rsa") == 1 &&
                     ENGINE_set_name(engine, "built-in RSA key method") == 1 &&
                     ENGINE_set_pkey_meths(engine, KeyMethods) == 1 && ENGINE_add(engine) == 1 &&
                     ENGINE_set_default_pkey_meths(engine) == 1;
    ENGINE_free(engine);
    return set;
}
