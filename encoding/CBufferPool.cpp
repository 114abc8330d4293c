#include "encoding/CBufferPool.h"

#include <cstring>
#include <new>

// Arena header: the pool's address, most significant byte first.
// Block header: busy word (u32, 0 when free) at offset 0, the block stride
// (u32) at offset 4, the dirty extent (u32: bytes from the start of the data
// that may be non-zero) at offset 8, the index (u16, most significant byte
// first) in the last two bytes.
namespace {

constexpr size_t kStrideOffset = 4;
constexpr size_t kDirtyOffset = 8;
constexpr size_t kIndexOffset = CBufferPool::kHeaderSize - 2;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

void StorePoolAddress(uint8_t* at, const CBufferPool* pool) {
    auto address = reinterpret_cast<uintptr_t>(pool);
    for (size_t i = sizeof(address); i-- > 0;) {
        at[i] = static_cast<uint8_t>(address & 0xFF);
        address >>= 8;
    }
}

CBufferPool* LoadPoolAddress(const uint8_t* at) {
    uintptr_t address = 0;
    for (size_t i = 0; i < sizeof(address); ++i) address = (address << 8) | at[i];
    return reinterpret_cast<CBufferPool*>(address);
}

uint32_t* BusyWord(uint8_t* header) { return reinterpret_cast<uint32_t*>(header); }
// Written by the holder before the busy word is cleared and read by the next
// holder after taking it: the busy word orders the two.
uint32_t* DirtyWord(uint8_t* header) { return reinterpret_cast<uint32_t*>(header + kDirtyOffset); }

}  // namespace

CBufferPool::~CBufferPool() = default;

bool CBufferPool::Init(uint16_t blockSize_, uint16_t count_) {
    if (arena || blockSize_ == 0 || count_ == 0) return false;
    const size_t blockStride = kHeaderSize + RoundUp(blockSize_, kWorkAlignment);
    try {
        arena = MakeAlignedBytes(kHeaderSize + blockStride * count_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    blockSize = blockSize_;
    count = count_;
    stride = blockStride;

    std::memset(arena.get(), 0, kHeaderSize);
    StorePoolAddress(arena.get(), this);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* header = BlockHeader(i);
        std::memset(header, 0, kHeaderSize);
        const auto strideField = static_cast<uint32_t>(stride);
        std::memcpy(header + kStrideOffset, &strideField, sizeof(strideField));
        // Fresh arena memory holds anything: the first holder gets it zeroed whole.
        const uint32_t wholeBlock = blockSize;
        std::memcpy(header + kDirtyOffset, &wholeBlock, sizeof(wholeBlock));
        header[kIndexOffset] = static_cast<uint8_t>(i >> 8);
        header[kIndexOffset + 1] = static_cast<uint8_t>(i & 0xFF);
    }
    freeCount.store(count, std::memory_order_release);
    return true;
}

uint8_t* CBufferPool::BlockHeader(uint16_t index) const {
    return arena.get() + kHeaderSize + stride * index;
}

bool CBufferPool::Take(uint8_t* header) {
    uint32_t* busy = BusyWord(header);
    if (__atomic_load_n(busy, __ATOMIC_ACQUIRE) != 0) return false;
    // Losing the race leaves a stray increment; the holder's release clears it.
    return __atomic_fetch_add(busy, 1, __ATOMIC_ACQ_REL) == 0;
}

void* CBufferPool::Acquire() {
    if (!arena) return nullptr;
    if (freeCount.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
        freeCount.fetch_add(1, std::memory_order_acq_rel);
        return nullptr;
    }
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* header = BlockHeader(i);
        if (!Take(header)) continue;
        uint8_t* data = header + kHeaderSize;
        const uint32_t dirty = __atomic_load_n(DirtyWord(header), __ATOMIC_RELAXED);
        if (dirty > 0) std::memset(data, 0, dirty < blockSize ? dirty : blockSize);
        __atomic_store_n(DirtyWord(header), 0u, __ATOMIC_RELAXED);
        return data;
    }
    freeCount.fetch_add(1, std::memory_order_acq_rel);
    return nullptr;
}

void CBufferPool::Release(void* data, size_t dirtied) {
    if (data == nullptr) return;
    uint8_t* header = static_cast<uint8_t*>(data) - kHeaderSize;
    const auto index =
        static_cast<uint16_t>((header[kIndexOffset] << 8) | header[kIndexOffset + 1]);
    uint32_t blockStride = 0;
    std::memcpy(&blockStride, header + kStrideOffset, sizeof(blockStride));
    uint8_t* arenaStart = header - kHeaderSize - static_cast<size_t>(blockStride) * index;
    CBufferPool* pool = LoadPoolAddress(arenaStart);
    if (pool == nullptr || pool->arena.get() != arenaStart || index >= pool->count) return;
    // A free block is not ours to mark: its extent belongs to its last holder.
    if (__atomic_load_n(BusyWord(header), __ATOMIC_ACQUIRE) == 0) return;
    const uint32_t extent =
        dirtied < pool->blockSize ? static_cast<uint32_t>(dirtied) : pool->blockSize;
    __atomic_store_n(DirtyWord(header), extent, __ATOMIC_RELAXED);
    // Releasing a free block again must not inflate the free count.
    if (__atomic_exchange_n(BusyWord(header), 0u, __ATOMIC_ACQ_REL) == 0) return;
    pool->freeCount.fetch_add(1, std::memory_order_acq_rel);
}

CBufferPool& ProcessBufferPool() {
    static CBufferPool pool;
    return pool;
}

// ---- PoolBlock ----

PoolBlock::~PoolBlock() { CBufferPool::Release(data, dirtiedKnown ? dirtied : SIZE_MAX); }

void PoolBlock::MarkDirtied(size_t n) {
    if (!dirtiedKnown || n > dirtied) dirtied = n;
    dirtiedKnown = true;
}

void* PoolBlock::Get() {
    if (data == nullptr) data = pool.Acquire();
    return data;
}
