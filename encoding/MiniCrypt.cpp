#include "encoding/MiniCrypt.h"

#include <sodium.h>

#include <cstring>

// The nonce is a deployment setting; until one is installed it is zero.
MiniCrypt::MiniCrypt() = default;

MiniCrypt::~MiniCrypt() { sodium_memzero(nonce, sizeof(nonce)); }

void MiniCrypt::InstallNonce(const uint8_t* nonce8) {
    if (nonce8 == nullptr) return;
    uint8_t staged[kNonceSize];
    std::memcpy(staged, nonce8, sizeof(staged));
    std::memcpy(nonce, staged, sizeof(nonce));
    sodium_memzero(staged, sizeof(staged));
}
