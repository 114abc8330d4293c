/*
 * Initialises libcrypto without its error texts, which works only before another call loads them.
 */
#include "verifier/CryptoStart.h"

#include <openssl/crypto.h>

namespace verifier {

bool StartCryptoWithoutErrorTexts() {
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr) == 1;
}

}  // namespace verifier
