#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "encoding/AlignedBuffer.h"

// Fixed-size work blocks in one arena, handed out and returned without a lock.
// A block is returned from its data address alone: the block header before the
// data holds its index, the arena header holds the owning pool.
class CBufferPool {
public:
    CBufferPool() = default;
    ~CBufferPool();
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    // False for a zero size or count, when the arena cannot be allocated, and
    // when the pool is already initialised (the first layout stays in force).
    bool Init(uint16_t blockSize, uint16_t count);
    // A zero-filled block, or null when none is free. Only what the previous
    // holder dirtied is zeroed again; a block's first use zeroes it whole.
    void* Acquire();
    // Returns a block taken with Acquire; null and already free blocks are
    // ignored. `dirtied`: the holder wrote nothing past this many bytes from
    // the start of the block; without it the whole block counts as written.
    static void Release(void* data, size_t dirtied = SIZE_MAX);
    int32_t FreeCount() const { return freeCount.load(std::memory_order_acquire); }

    uint16_t BlockSize() const { return blockSize; }
    uint16_t Count() const { return count; }

    // Both the arena header and each block header take one cache line, so all
    // block data is 64-byte aligned.
    static constexpr size_t kHeaderSize = 64;

private:
    uint8_t* BlockHeader(uint16_t index) const;
    bool Take(uint8_t* header);

    AlignedBytes arena;
    size_t stride = 0;  // block header + padded block data
    uint16_t blockSize = 0;
    uint16_t count = 0;
    std::atomic<int32_t> freeCount{0};
};

// The process-wide pool behind every sealing; the library initialises it with
// 64 blocks of 32768 bytes when it is loaded.
CBufferPool& ProcessBufferPool();

// Takes a block on the first Get and returns it when destroyed.
class PoolBlock {
public:
    explicit PoolBlock(CBufferPool& pool) : pool(pool) {}
    ~PoolBlock();
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;

    // The block, or null when the pool has none free (tried again next call).
    void* Get();
    // The holder wrote nothing past `n` bytes from the block's start: only
    // those are zeroed for the next holder. Calls widen it, never narrow it;
    // without any call the whole block counts as written.
    void MarkDirtied(size_t n);

private:
    CBufferPool& pool;
    void* data = nullptr;
    bool dirtiedKnown = false;
    size_t dirtied = 0;
};
