/*
 * Checks a pool that carves a fixed number of equal blocks from one arena, and PoolBlock, a holder
 * that takes a block on its first Get and returns it when destroyed. Init comes first and succeeds
 * once; after that Acquire hands out zeroed blocks until none is free, and the static Release
 * takes one back with nothing but its pointer. A holder may report how far it wrote, and the tests
 * make sure the next holder finds zeros all the same. One test runs several threads against a
 * single pool to show that no block has two holders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "encoding/CBufferPool.h"

namespace {

// Turns a pointer into a number, for the alignment check and for comparison with the address
// stored in the arena.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(CBufferPool, InitRefusesZeroAndASecondLayout) {
    CBufferPool pool;
    EXPECT_FALSE(pool.Init(0, 4));
    EXPECT_FALSE(pool.Init(64, 0));
    // A refused Init leaves the pool without blocks, yet a valid Init afterwards still works.
    EXPECT_EQ(pool.Acquire(), nullptr);
    ASSERT_TRUE(pool.Init(100, 3));
    void* held = pool.Acquire();
    ASSERT_NE(held, nullptr);
    // A new layout would pull the arena from under the block still held. The call is refused and
    // size and count stay those of the first Init.
    EXPECT_FALSE(pool.Init(200, 5));
    EXPECT_EQ(pool.BlockSize(), 100);
    EXPECT_EQ(pool.FreeCount(), 2);
    CBufferPool::Release(held);
    EXPECT_EQ(pool.FreeCount(), 3);
}

TEST(CBufferPool, HandsOutDistinctAlignedZeroedBlocksUntilEmpty) {
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(100, 8));  // a size that is not a multiple of 64
    std::set<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        auto* block = static_cast<uint8_t*>(pool.Acquire());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % 64, 0u);
        EXPECT_EQ(std::count(block, block + 100, 0), 100);
        // Dirties the whole block, so the zeros found after Release and a new Acquire cannot be
        // left over from the first time.
        std::memset(block, 0xAB, 100);
        blocks.insert(block);
    }
    EXPECT_EQ(blocks.size(), 8u);
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(pool.FreeCount(), 0);

    void* first = *blocks.begin();
    CBufferPool::Release(first);
    EXPECT_EQ(pool.FreeCount(), 1);
    auto* again = static_cast<uint8_t*>(pool.Acquire());
    // The other seven blocks are still held, so the one just released is the only block the pool
    // can give.
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::count(again, again + 100, 0), 100);
    // The set already contains the block taken again, since it is the same pointer, so each block
    // is released once and the count returns to 8.
    for (void* block : blocks) CBufferPool::Release(block);
    EXPECT_EQ(pool.FreeCount(), 8);
}

TEST(CBufferPool, ReleasingTwiceOrNullLeavesTheCountRight) {
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(64, 2));
    void* block = pool.Acquire();
    CBufferPool::Release(block);
    // A second Release of a free block changes nothing, or the count would reach 3 in a pool of 2.
    // Two Acquires then succeed and a third finds nothing, so no block was entered twice.
    CBufferPool::Release(block);
    CBufferPool::Release(nullptr);
    EXPECT_EQ(pool.FreeCount(), 2);
    void* a = pool.Acquire();
    void* b = pool.Acquire();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pool.Acquire(), nullptr);
    CBufferPool::Release(a);
    CBufferPool::Release(b);
}

TEST(CBufferPool, HeadersCarryTheIndexAndThePoolAddressMostSignificantByteFirst) {
    CBufferPool pool;
    // More than 256 blocks, so that the index needs both of its bytes: 299 is stored as 1 and 43.
    ASSERT_TRUE(pool.Init(64, 300));
    std::vector<uint8_t*> blocks;
    // Relies on a new pool handing out its blocks in index order, so that blocks[i] is the block
    // with index i.
    for (int i = 0; i < 300; ++i) blocks.push_back(static_cast<uint8_t*>(pool.Acquire()));
    for (uint16_t index : {0, 1, 255, 256, 299}) {
        const uint8_t* data = blocks[index];
        EXPECT_EQ(data[-2], index >> 8);
        EXPECT_EQ(data[-1], index & 0xFF);
        uint32_t busy = 0;
        // The first four bytes of a block's header are nonzero while the block is held.
        std::memcpy(&busy, data - CBufferPool::kHeaderSize, sizeof(busy));
        EXPECT_NE(busy, 0u);
    }
    // Steps back over the first block's own header and over one more header at the start of the
    // arena, which holds the pool's address.
    const uint8_t* arena = blocks[0] - 2 * CBufferPool::kHeaderSize;
    uintptr_t stored = 0;
    // Puts the address together from its most significant byte down, which gives the same result
    // whatever the byte order of the machine.
    for (size_t i = 0; i < sizeof(void*); ++i) stored = (stored << 8) | arena[i];
    EXPECT_EQ(stored, Address(&pool));
    for (uint8_t* block : blocks) CBufferPool::Release(block);
    EXPECT_EQ(pool.FreeCount(), 300);
}

TEST(CBufferPool, StormsFromSeveralThreadsNeverShareABlock) {
    constexpr int kBlocks = 16;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(256, kBlocks));

    // Map each block to a slot that records who holds it.
    std::map<void*, int> slotOf;
    {
        // Takes every block once before the threads start, so the map is complete. From then on
        // the threads only read it, which needs no lock.
        std::vector<void*> all;
        for (int i = 0; i < kBlocks; ++i) all.push_back(pool.Acquire());
        for (int i = 0; i < kBlocks; ++i) slotOf[all[i]] = i;
        for (void* block : all) CBufferPool::Release(block);
    }
    std::vector<std::atomic<int>> holder(kBlocks);
    // A value of -1 means that nobody holds the block; otherwise the slot has the id of the
    // holding thread.
    for (auto& h : holder) h = -1;
    std::atomic<int> doubleHandOuts{0};
    std::atomic<int> corrupted{0};
    std::atomic<int> foreign{0};
    std::atomic<long> acquired{0};

    auto storm = [&](int id) {
        std::vector<void*> held;
        auto releaseOne = [&] {
            void* block = held.back();
            held.pop_back();
            const auto* bytes = static_cast<const uint8_t*>(block);
            // The holder filled the block with its id, so any other byte means that someone else
            // wrote to it, or that the pool cleared it while it was held.
            if (std::count(bytes, bytes + 256, static_cast<uint8_t>(id)) != 256) ++corrupted;
            // The slot must be cleared before Release. Once the block is back, another thread may
            // take it at once, and would find the old id and count a false double hand-out.
            holder[slotOf.at(block)] = -1;
            CBufferPool::Release(block);
        };
        for (int round = 0; round < kRounds; ++round) {
            // Up to five blocks each, more than the pool has in all: it runs dry
            // often, and a thread that finds it dry gives one back.
            const bool wantMore = held.size() < 5 && (round % 7) != 6;
            void* block = wantMore ? pool.Acquire() : nullptr;
            if (block == nullptr) {
                if (!held.empty()) releaseOne();
                continue;
            }
            auto slot = slotOf.find(block);
            if (slot == slotOf.end()) {
                ++foreign;
                continue;
            }
            // The slot changes from free to this id in one atomic step. It fails if another thread
            // is still listed as holder, which means the block was given out twice.
            int expected = -1;
            if (!holder[slot->second].compare_exchange_strong(expected, id)) ++doubleHandOuts;
            std::memset(block, id, 256);
            held.push_back(block);
            ++acquired;
        }
        while (!held.empty()) releaseOne();
    };
    std::vector<std::thread> threads;
    // Ids start at 1, because a fill of 0 would look the same as a block the pool has just zeroed.
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(storm, id + 1);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(doubleHandOuts.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(foreign.load(), 0);
    // Guards against a storm that did nothing: of the 80000 rounds in all, more than 20000 must
    // have got a block.
    EXPECT_GT(acquired.load(), kRounds);
    EXPECT_EQ(pool.FreeCount(), kBlocks);
    // Every block is free again and can be taken once more.
    std::set<void*> again;
    for (int i = 0; i < kBlocks; ++i) again.insert(pool.Acquire());
    // A failed Acquire would add null to the set as if it were a block. Without it, 16 members
    // mean 16 different blocks.
    again.erase(nullptr);
    EXPECT_EQ(again.size(), static_cast<size_t>(kBlocks));
    for (void* block : again) CBufferPool::Release(block);
}

bool AllZero(const uint8_t* bytes, size_t n) {
    return std::count(bytes, bytes + n, 0) == static_cast<long>(n);
}

// Holders report how far they wrote; the next holder must find zeros anyway.
TEST(CBufferPool, BlockIsAllZeroAfterEveryReportedExtent) {
    constexpr size_t kSize = 32768;
    struct Case {
        const char* what;
        size_t written;
        size_t reported;  // SIZE_MAX: not reported
    };
    // In each case the reported extent covers what was written, which is what the pool has to rely
    // on. The last case reports 4096 bytes too many, and clearing must still stop at the end of
    // the block.
    const Case cases[] = {
        {"whole block, reported", kSize, kSize},
        {"whole block, not reported", kSize, SIZE_MAX},
        {"a small message", 83, 83},
        {"nothing", 0, 0},
        {"one byte", 1, 1},
        {"all but the last byte", kSize - 1, kSize - 1},
        {"reported past the end", kSize, kSize + 4096},
    };
    CBufferPool pool;
    // With a single block, each Acquire returns the same memory and so sees what the previous
    // holder left.
    ASSERT_TRUE(pool.Init(kSize, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* block = static_cast<uint8_t*>(pool.Acquire());
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(AllZero(block, kSize));
        std::memset(block, 0xA5, c.written);
        CBufferPool::Release(block, c.reported);
        auto* again = static_cast<uint8_t*>(pool.Acquire());
        ASSERT_EQ(again, block);
        EXPECT_TRUE(AllZero(again, kSize));
        // Nothing was written since the block was zeroed, so an extent of 0 is true and the next
        // case starts from a clean block.
        CBufferPool::Release(again, 0);
    }
}

// A large holder, then a small one: the small one's extent must not hide what
// the large one left (it was zeroed when the small one took the block).
TEST(PoolBlock, LargeThenSmallHolderLeaveTheBlockZero) {
    constexpr size_t kSize = 32768;
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(kSize, 1));
    // Each pass ends by destroying its holder, which returns the block to the next pass. With 83
    // the later report is 27; if that replaced the first, bytes 27 to 82 would stay 0x5A.
    for (size_t written : {kSize, size_t{83}, size_t{0}, kSize / 2}) {
        PoolBlock holder(pool);
        auto* block = static_cast<uint8_t*>(holder.Get());
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllZero(block, kSize)) << "before a holder of " << written;
        // Several reports widen the extent; a smaller later one does not narrow it.
        holder.MarkDirtied(written);
        holder.MarkDirtied(written / 3);
        std::memset(block, 0x5A, written);
    }
    PoolBlock last(pool);
    auto* block = static_cast<uint8_t*>(last.Get());
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, kSize));
}

// Arena memory is whatever the allocator had: a block never handed out before
// is zeroed whole, whatever its bytes hold.
TEST(CBufferPool, FirstUseZeroesTheWholeBlock) {
    constexpr size_t kSize = 4096;
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(kSize, 2));
    auto* first = static_cast<uint8_t*>(pool.Acquire());
    ASSERT_NE(first, nullptr);
    uint32_t stride = 0;
    // The four bytes after the start of the header hold the distance from one block to the next,
    // which leads to the second block's data before it is handed out.
    std::memcpy(&stride, first - CBufferPool::kHeaderSize + 4, sizeof(stride));
    uint8_t* secondData = first + stride;  // the next block, never handed out
    std::memset(secondData, 0xEE, kSize);
    auto* second = static_cast<uint8_t*>(pool.Acquire());
    ASSERT_EQ(second, secondData);
    EXPECT_TRUE(AllZero(second, kSize));
    CBufferPool::Release(first, 0);
    CBufferPool::Release(second, 0);
}

TEST(PoolBlock, TakesOnFirstGetAndReturnsOnDestruction) {
    CBufferPool pool;
    ASSERT_TRUE(pool.Init(64, 1));
    {
        PoolBlock holder(pool);
        EXPECT_EQ(pool.FreeCount(), 1);
        void* block = holder.Get();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(holder.Get(), block);
        EXPECT_EQ(pool.FreeCount(), 0);
        // This holder finds the pool empty and gets null. Its destructor must return nothing, so
        // the count ends at 1 and not at 2.
        PoolBlock second(pool);
        EXPECT_EQ(second.Get(), nullptr);
    }
    EXPECT_EQ(pool.FreeCount(), 1);
}

TEST(ProcessBufferPool, IsOneObjectSetUpForFrames) {
    EXPECT_EQ(&ProcessBufferPool(), &ProcessBufferPool());
    EXPECT_EQ(ProcessBufferPool().BlockSize(), 32768);
    EXPECT_EQ(ProcessBufferPool().Count(), 64);
    // The pool is already set up when first obtained, so even an Init with the same numbers is
    // refused.
    EXPECT_FALSE(ProcessBufferPool().Init(32768, 64));
}

}  // namespace
