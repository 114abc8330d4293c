#pragma once
#include <cstdint>

// Holds the 8-byte nonce shared with the service; wiped on destruction.
class MiniCrypt {
public:
    static constexpr unsigned kNonceSize = 8;

    MiniCrypt();
    virtual ~MiniCrypt();
    MiniCrypt(const MiniCrypt&) = delete;
    MiniCrypt& operator=(const MiniCrypt&) = delete;

    // Copies the nonce by way of a temporary that is wiped afterwards. A null
    // pointer leaves the nonce as it was.
    void InstallNonce(const uint8_t* nonce8);
    const uint8_t* Nonce() const { return nonce; }

private:
    uint8_t nonce[kNonceSize] = {};
};
