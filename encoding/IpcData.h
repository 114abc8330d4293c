#pragma once
#include <cstdint>

#include "encoding/AlignedBuffer.h"
#include "encoding/MiniCrypt.h"

constexpr uint32_t kFrameLimit = 32768;   // largest sealed frame
constexpr uint32_t kFramePrefixSize = 8;  // name token, 01 01, two random bytes
constexpr uint32_t kFrameTagSize = 16;    // authentication tag
constexpr uint32_t kSealedPlainLimit = kFrameLimit - kFramePrefixSize - kFrameTagSize;
static_assert(kSealedPlainLimit == 32744, "largest plain message that can be sealed");

// Seals plain messages into frames and opens frames, with ChaCha20-Poly1305
// (64-bit nonce) under one key and nonce; the frame prefix is the associated
// data. The prefix is per-call state: one Seal or Open at a time.
class IpcData {
public:
    IpcData();
    virtual ~IpcData();
    IpcData(const IpcData&) = delete;
    IpcData& operator=(const IpcData&) = delete;

    MiniCrypt& Crypt() { return crypt; }

    // 0, or -1 for a null pointer (SetKey: or libsodium did not start).
    int SetKey(const uint8_t* key32);
    int SetToken(const uint8_t* token4);

    // `out` has room for kFrameLimit bytes. 0, or -1: too long, null pointer,
    // no pool block, cipher failure, libsodium did not start.
    int Seal(const uint8_t* plain, uint64_t length, uint8_t* out, uint64_t* outLength);
    // `out` has room for kFrameLimit bytes. 0; -1: bad prefix, too short,
    // authentication failure, libsodium did not start (nothing written); -2: null pointer, too
    // long.
    int Open(const uint8_t* frame, uint64_t length, uint8_t* out, uint64_t* outLength);

    const uint8_t* Prefix() const { return prefix; }

    // Random bytes drawn per system call: the frame prefix takes two per
    // sealing, so one call serves this many of them.
    static constexpr uint32_t kRandomBatchSize = 256;

private:
    // The next two bytes of the batch into prefix bytes 6 and 7; one
    // randombytes_buf call refills the batch when it runs out.
    void RefreshRandomBytes();

    uint8_t prefix[kFramePrefixSize] = {0, 0, 0, 0, 1, 1, 0, 0};
    MiniCrypt crypt;
    uint8_t key[32] = {};
    // Per sealer, so callers already serialise it with the prefix; libsodium's
    // own source stays the process-wide one the host and the bus share.
    uint8_t randomBatch[kRandomBatchSize] = {};
    uint32_t randomTaken = kRandomBatchSize;
    // Opening decrypts here first, so a forged frame leaves `out` untouched.
    AlignedBytes openArea;
    // sodium_init succeeded: nothing of libsodium but zeroing runs before.
    bool started;
};
