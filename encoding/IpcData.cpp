#include "encoding/IpcData.h"

#include <sodium.h>

#include <cstring>

#include "encoding/CBufferPool.h"
#include "encoding/FrameCopy.h"

static_assert(crypto_aead_chacha20poly1305_ABYTES == kFrameTagSize, "tag size");
static_assert(crypto_aead_chacha20poly1305_KEYBYTES == 32, "key size");
static_assert(crypto_aead_chacha20poly1305_NPUBBYTES == MiniCrypt::kNonceSize, "nonce size");

namespace {
constexpr size_t kMarkerA = 4;
constexpr size_t kMarkerB = 5;
constexpr size_t kRandomOffset = 6;
}  // namespace

// Idempotent and thread-safe; libsodium is used only once it has started.
IpcData::IpcData() : openArea(MakeAlignedBytes(kFrameLimit)), started(sodium_init() >= 0) {}

IpcData::~IpcData() {
    sodium_memzero(key, sizeof(key));
    sodium_memzero(randomBatch, sizeof(randomBatch));
    sodium_memzero(openArea.get(), kFrameLimit);
}

void IpcData::RefreshRandomBytes() {
    constexpr uint32_t kDraw = 2;
    static_assert(kRandomBatchSize % kDraw == 0, "the batch holds whole draws");
    if (randomTaken + kDraw > kRandomBatchSize) {
        randombytes_buf(randomBatch, sizeof(randomBatch));
        randomTaken = 0;
    }
    std::memcpy(prefix + kRandomOffset, randomBatch + randomTaken, kDraw);
    // A byte handed out is not handed out again.
    sodium_memzero(randomBatch + randomTaken, kDraw);
    randomTaken += kDraw;
}

int IpcData::SetKey(const uint8_t* key32) {
    if (key32 == nullptr || !started) return -1;
    std::memcpy(key, key32, sizeof(key));
    prefix[kMarkerA] = 1;
    prefix[kMarkerB] = 1;
    RefreshRandomBytes();
    return 0;
}

int IpcData::SetToken(const uint8_t* token4) {
    if (token4 == nullptr) return -1;
    std::memcpy(prefix, token4, 4);
    return 0;
}

int IpcData::Seal(const uint8_t* plain, uint64_t length, uint8_t* out, uint64_t* outLength) {
    if (!started || length > kSealedPlainLimit || plain == nullptr || out == nullptr ||
        outLength == nullptr)
        return -1;
    RefreshRandomBytes();

    CBufferPool& pool = ProcessBufferPool();
    // Blocks too small for the frame (or a pool never set up) cannot be used.
    if (pool.BlockSize() < length + kFramePrefixSize + kFrameTagSize) return -1;
    PoolBlock plainBlock(pool);
    PoolBlock frameBlock(pool);
    auto* plainCopy = static_cast<uint8_t*>(plainBlock.Get());
    auto* frame = static_cast<uint8_t*>(frameBlock.Get());
    if (plainCopy == nullptr || frame == nullptr) return -1;

    // Only what this sealing writes is zeroed again for the next holder.
    plainBlock.MarkDirtied(length);
    frameBlock.MarkDirtied(length + kFramePrefixSize + kFrameTagSize);
    CopyFrameBytes(plainCopy, plain, length);
    // The whole frame is laid out in the block so the copy to `out` runs
    // between two aligned buffers.
    std::memcpy(frame, prefix, kFramePrefixSize);
    unsigned long long sealedLength = 0;
    if (crypto_aead_chacha20poly1305_encrypt(frame + kFramePrefixSize, &sealedLength, plainCopy,
                                             length, prefix, kFramePrefixSize, nullptr,
                                             crypt.Nonce(), key) != 0)
        return -1;
    const uint64_t frameLength = kFramePrefixSize + sealedLength;
    CopyFrameBytes(out, frame, frameLength);
    *outLength = frameLength;
    return 0;
}

int IpcData::Open(const uint8_t* frame, uint64_t length, uint8_t* out, uint64_t* outLength) {
    if (frame == nullptr || out == nullptr || outLength == nullptr || length > kFrameLimit)
        return -2;
    // Checked before the prefix is read: a frame shorter than its prefix must
    // not be read past its end.
    if (!started || length < kFramePrefixSize + kFrameTagSize) return -1;
    std::memcpy(prefix, frame, kFramePrefixSize);
    if (prefix[kMarkerA] != 1 || prefix[kMarkerB] != 1) return -1;

    unsigned long long plainLength = 0;
    if (crypto_aead_chacha20poly1305_decrypt(openArea.get(), &plainLength, nullptr,
                                             frame + kFramePrefixSize, length - kFramePrefixSize,
                                             frame, kFramePrefixSize, crypt.Nonce(), key) != 0)
        return -1;
    CopyFrameBytes(out, openArea.get(), plainLength);
    *outLength = plainLength;
    return 0;
}
