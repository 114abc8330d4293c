/*
 * Checks how IpcData turns a message into an authenticated frame and back. A frame is an 8-byte
 * prefix (four token bytes, two markers equal to 1, two random bytes), the ciphertext and a
 * 16-byte tag, so it is 24 bytes longer than its message. The fixture prepares one sealer, and its
 * Seal and Open helpers share the buffer out. RawSeal and RawOpen call libsodium directly as an
 * independent check. Sealing borrows blocks from the process-wide pool, so a test that takes
 * blocks must give them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "encoding/CBufferPool.h"
#include "encoding/IpcData.h"
#include "tests/encoding/EncodingTestSupport.h"

namespace {

// The zero byte would cut the token short if it were handled as a C string.
const uint8_t kToken[4] = {0xA1, 0xB2, 0x00, 0xC3};

class IpcDataTest : public testing::Test {
protected:
    // Runs before each test, on a new fixture with its own random key and nonce. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        sealer.Crypt().InstallNonce(secrets.nonce.data());
        ASSERT_EQ(sealer.SetKey(secrets.key.data()), 0);
        ASSERT_EQ(sealer.SetToken(kToken), 0);
        out.assign(kFrameLimit, 0xCC);
    }

    // length starts at 0, so a call that fails without setting it yields an empty frame.
    int Seal(const Bytes& plain, Bytes* frame) {
        uint64_t length = 0;
        const int status = sealer.Seal(plain.data(), plain.size(), out.data(), &length);
        frame->assign(out.begin(), out.begin() + static_cast<long>(length));
        return status;
    }
    int Open(const Bytes& frame, Bytes* plain) {
        uint64_t length = 0;
        const int status = sealer.Open(frame.data(), frame.size(), out.data(), &length);
        plain->assign(out.begin(), out.begin() + static_cast<long>(length));
        return status;
    }

    TestSecrets secrets;
    IpcData sealer;
    Bytes out;
};

TEST_F(IpcDataTest, ExampleMessageSealsTo107BytesAndOpensBack) {
    const Bytes message = ExampleMessage();
    Bytes frame;
    ASSERT_EQ(Seal(message, &frame), 0);
    ASSERT_EQ(frame.size(), 107u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), Bytes(kToken, kToken + 4));
    EXPECT_EQ(frame[4], 1);
    EXPECT_EQ(frame[5], 1);

    Bytes raw;
    // Opening with libsodium alone proves the layout; a mistake shared by Seal and Open would
    // cancel out in a round trip.
    ASSERT_TRUE(RawOpen(frame, secrets, &raw));
    EXPECT_EQ(raw, message);

    Bytes opened;
    ASSERT_EQ(Open(frame, &opened), 0);
    EXPECT_EQ(opened, message);
    EXPECT_EQ(Bytes(sealer.Prefix(), sealer.Prefix() + 8), Bytes(frame.begin(), frame.begin() + 8));
}

TEST_F(IpcDataTest, FrameSealedByTheRawCipherOpens) {
    const Bytes message = ExampleMessage();
    // The token 9, 8, 7, 6 is not the fixture's, yet the frame opens: Open does not compare it
    // with its own.
    const Bytes frame = RawSeal(message, {9, 8, 7, 6, 1, 1, 0x42, 0x24}, secrets);
    Bytes opened;
    ASSERT_EQ(Open(frame, &opened), 0);
    EXPECT_EQ(opened, message);
}

TEST_F(IpcDataTest, LargestPlainMessageFillsAWholeFrame) {
    // 32744 bytes plus 24 make exactly the 32768 of kFrameLimit.
    Bytes plain(kSealedPlainLimit);
    randombytes_buf(plain.data(), plain.size());
    Bytes frame;
    ASSERT_EQ(Seal(plain, &frame), 0);
    EXPECT_EQ(frame.size(), kFrameLimit);
    Bytes opened;
    ASSERT_EQ(Open(frame, &opened), 0);
    EXPECT_EQ(opened, plain);

    Bytes tooLong(kSealedPlainLimit + 1, 0x11);
    Bytes nothing;
    // The round trip left data in out; refilling it lets the comparison show that the refused call
    // wrote nothing.
    out.assign(kFrameLimit, 0xCC);
    EXPECT_EQ(Seal(tooLong, &nothing), -1);
    EXPECT_EQ(out, Bytes(kFrameLimit, 0xCC));
}

TEST_F(IpcDataTest, EmptyPlainMessageMakesA24ByteFrame) {
    // A real address with length 0, because data() of an empty vector may be null and Seal refuses
    // null pointers.
    const uint8_t none = 0;
    uint64_t length = 0;
    ASSERT_EQ(sealer.Seal(&none, 0, out.data(), &length), 0);
    ASSERT_EQ(length, 24u);
    Bytes frame(out.begin(), out.begin() + 24);
    Bytes opened;
    EXPECT_EQ(Open(frame, &opened), 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(IpcDataTest, ChangingAnyByteOfTheFrameFailsToOpen) {
    Bytes frame;
    ASSERT_EQ(Seal(ExampleMessage(), &frame), 0);
    for (size_t i = 0; i < frame.size(); ++i) {
        // The lowest and the highest bit. Bytes 0 to 7 are not encrypted but enter the tag as
        // associated data, so a change there fails too.
        for (uint8_t flip : {0x01, 0x80}) {
            Bytes damaged = frame;
            damaged[i] ^= flip;
            out.assign(kFrameLimit, 0xCC);
            uint64_t length = 99;
            EXPECT_EQ(sealer.Open(damaged.data(), damaged.size(), out.data(), &length), -1)
                << "byte " << i;
            EXPECT_EQ(out, Bytes(kFrameLimit, 0xCC)) << "byte " << i;
        }
    }
}

TEST_F(IpcDataTest, MarkerBytesOtherThanOneAreRefusedEvenWhenAuthentic) {
    struct Marker {
        uint8_t byte4;
        uint8_t byte5;
    };
    // Each marker is wrong alone and then both are, with nonzero values among them, so testing one
    // byte or merely for nonzero would not be enough.
    for (const Marker m :
         {Marker{0, 1}, Marker{2, 1}, Marker{1, 0}, Marker{1, 0xFF}, Marker{0, 0}}) {
        SCOPED_TRACE(testing::Message() << int(m.byte4) << " " << int(m.byte5));
        // Sealed with the right key: only the marker check can refuse it.
        const Bytes frame =
            RawSeal(ExampleMessage(), {1, 2, 3, 4, m.byte4, m.byte5, 5, 6}, secrets);
        Bytes opened;
        EXPECT_EQ(Open(frame, &opened), -1);
    }
}

TEST_F(IpcDataTest, OpenRefusesBadArgumentsAndSizes) {
    Bytes frame;
    ASSERT_EQ(Seal(ExampleMessage(), &frame), 0);
    Bytes large(kFrameLimit + 1, 0);
    // With the markers set, the size is what the -2 stands for.
    large[4] = large[5] = 1;
    uint64_t length = 0;
    struct Case {
        const char* name;
        const uint8_t* frame;
        uint64_t length;
        uint8_t* out;
        uint64_t* outLength;
        int status;
    };
    // -2 is for a null pointer or more than 32768 bytes, -1 for a frame that is too short or does
    // not authenticate. 23 is one byte under the smallest frame, and 106 lacks the last tag byte.
    const Case cases[] = {
        {"null frame", nullptr, 107, out.data(), &length, -2},
        {"null out", frame.data(), 107, nullptr, &length, -2},
        {"null length", frame.data(), 107, out.data(), nullptr, -2},
        {"32769 bytes", large.data(), large.size(), out.data(), &length, -2},
        {"empty", frame.data(), 0, out.data(), &length, -1},
        {"prefix only", frame.data(), 8, out.data(), &length, -1},
        {"shorter than a tag", frame.data(), 23, out.data(), &length, -1},
        {"cut short", frame.data(), 106, out.data(), &length, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sealer.Open(c.frame, c.length, c.out, c.outLength), c.status);
    }
}

TEST_F(IpcDataTest, ShortFrameIsNotReadPastItsEnd) {
    // Three bytes on the heap: reading a whole prefix would overrun them.
    std::unique_ptr<uint8_t[]> tiny(new uint8_t[3]{0, 0, 0});
    uint64_t length = 0;
    EXPECT_EQ(sealer.Open(tiny.get(), 3, out.data(), &length), -1);
}

TEST_F(IpcDataTest, SealRefusesMissingPointers) {
    const Bytes message = ExampleMessage();
    uint64_t length = 0;
    EXPECT_EQ(sealer.Seal(nullptr, 10, out.data(), &length), -1);
    EXPECT_EQ(sealer.Seal(message.data(), message.size(), nullptr, &length), -1);
    EXPECT_EQ(sealer.Seal(message.data(), message.size(), out.data(), nullptr), -1);
    EXPECT_EQ(sealer.SetKey(nullptr), -1);
    EXPECT_EQ(sealer.SetToken(nullptr), -1);
}

TEST_F(IpcDataTest, TwoSealingsDifferOnlyInTheRandomBytesAndTheTag) {
    const Bytes message = ExampleMessage();
    // Two random bytes repeat by chance one time in 65536; a few tries settle it.
    bool differed = false;
    for (int attempt = 0; attempt < 4 && !differed; ++attempt) {
        Bytes first;
        Bytes second;
        ASSERT_EQ(Seal(message, &first), 0);
        ASSERT_EQ(Seal(message, &second), 0);
        ASSERT_EQ(first.size(), second.size());
        EXPECT_EQ(Bytes(first.begin(), first.begin() + 6),
                  Bytes(second.begin(), second.begin() + 6));
        // The ciphertext repeats because message, key and nonce are the same and the prefix does
        // not enter the key stream.
        EXPECT_EQ(Bytes(first.begin() + 8, first.end() - 16),
                  Bytes(second.begin() + 8, second.end() - 16));
        differed = first[6] != second[6] || first[7] != second[7];
        if (differed) {
            // The tag also covers the prefix, so other random bytes give another tag.
            EXPECT_NE(Bytes(first.end() - 16, first.end()), Bytes(second.end() - 16, second.end()));
        }
    }
    EXPECT_TRUE(differed);
}

// The random bytes come from batches: a batch that were reused instead of
// refilled, or a draw that repeated its predecessor, would show as few distinct
// values over many batches' worth of sealings.
TEST_F(IpcDataTest, RandomBytesStayFreshAcrossManyBatches) {
    const Bytes message = ExampleMessage();
    // Each sealing takes two bytes, so a batch of 256 serves 128 sealings and six batches serve
    // 768.
    const int sealings = 6 * IpcData::kRandomBatchSize / 2;  // six batches
    std::set<uint16_t> seen;
    int repeatsOfPrevious = 0;
    uint16_t previous = 0;
    for (int i = 0; i < sealings; ++i) {
        Bytes frame;
        ASSERT_EQ(Seal(message, &frame), 0);
        const auto drawn = static_cast<uint16_t>(frame[6] | (frame[7] << 8));
        if (i > 0 && drawn == previous) ++repeatsOfPrevious;
        previous = drawn;
        seen.insert(drawn);
    }
    // 768 draws of 16 bits: about 4 collide by chance; one batch reused gives
    // at most 128 values.
    EXPECT_GT(seen.size(), static_cast<size_t>(sealings - 40));
    EXPECT_LT(repeatsOfPrevious, 3);
}

// Sealing reports how much of its two pool blocks it wrote; after the largest
// message and then a small one every block of the pool is still all zero.
TEST_F(IpcDataTest, PoolBlocksAreAllZeroAfterALargeMessage) {
    Bytes large(kSealedPlainLimit);
    randombytes_buf(large.data(), large.size());
    Bytes frame;
    ASSERT_EQ(Seal(large, &frame), 0);
    // A block used for both messages but cleared only over the smaller length would still hold
    // remains of the large one.
    ASSERT_EQ(Seal(ExampleMessage(), &frame), 0);

    CBufferPool& pool = ProcessBufferPool();
    std::vector<uint8_t*> blocks;
    // Holding all blocks at once ensures that each is examined; one released early could be handed
    // out again.
    for (uint8_t* block; (block = static_cast<uint8_t*>(pool.Acquire())) != nullptr;)
        blocks.push_back(block);
    EXPECT_EQ(blocks.size(), pool.Count());
    for (uint8_t* block : blocks) {
        EXPECT_EQ(std::count(block, block + pool.BlockSize(), 0), pool.BlockSize());
        // A block kept here would stay missing for later tests, one of which expects 64 free.
        CBufferPool::Release(block, 0);
    }
}

TEST_F(IpcDataTest, WrongKeyOrNonceFailsToOpen) {
    Bytes frame;
    ASSERT_EQ(Seal(ExampleMessage(), &frame), 0);
    // Below, one sealer takes only the key from this second set and the other only the nonce, so
    // each is shown to matter by itself.
    TestSecrets other;
    Bytes opened;

    IpcData wrongKey;
    wrongKey.Crypt().InstallNonce(secrets.nonce.data());
    wrongKey.SetKey(other.key.data());
    uint64_t length = 0;
    EXPECT_EQ(wrongKey.Open(frame.data(), frame.size(), out.data(), &length), -1);

    IpcData wrongNonce;
    wrongNonce.Crypt().InstallNonce(other.nonce.data());
    wrongNonce.SetKey(secrets.key.data());
    EXPECT_EQ(wrongNonce.Open(frame.data(), frame.size(), out.data(), &length), -1);
}

TEST_F(IpcDataTest, NoPoolBlockMeansSealFailsAndTheCountIsRestored) {
    CBufferPool& pool = ProcessBufferPool();
    const int32_t total = pool.FreeCount();
    ASSERT_EQ(total, 64);
    // With none free the first block is missing; with one free, the second.
    for (int32_t leaveFree : {0, 1}) {
        SCOPED_TRACE(leaveFree);
        std::vector<std::unique_ptr<PoolBlock>> holders;
        for (int32_t i = 0; i < total - leaveFree; ++i) {
            holders.push_back(std::make_unique<PoolBlock>(pool));
            ASSERT_NE(holders.back()->Get(), nullptr);
        }
        ASSERT_EQ(pool.FreeCount(), leaveFree);
        Bytes frame;
        EXPECT_EQ(Seal(ExampleMessage(), &frame), -1);
        // With one block free, Seal gets its first, fails on the second and must return the first;
        // a leak would leave 0 here.
        EXPECT_EQ(pool.FreeCount(), leaveFree);
        holders.clear();
        EXPECT_EQ(pool.FreeCount(), total);
    }
    Bytes frame;
    EXPECT_EQ(Seal(ExampleMessage(), &frame), 0);
}

TEST(MiniCrypt, InstallsTheNonceAndIgnoresNull) {
    MiniCrypt crypt;
    EXPECT_EQ(Bytes(crypt.Nonce(), crypt.Nonce() + 8), Bytes(8, 0));
    const uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    crypt.InstallNonce(nonce);
    EXPECT_EQ(Bytes(crypt.Nonce(), crypt.Nonce() + 8), Bytes(nonce, nonce + 8));
    // Null leaves the installed nonce in place instead of clearing it.
    crypt.InstallNonce(nullptr);
    EXPECT_EQ(Bytes(crypt.Nonce(), crypt.Nonce() + 8), Bytes(nonce, nonce + 8));
}

TEST(IpcDataPrefix, FreshSealerHasOnlyTheMarkerBytesSet) {
    // No token is set and nothing is sealed yet, so those positions are 0, while the markers are
    // there from construction.
    IpcData sealer;
    EXPECT_EQ(Bytes(sealer.Prefix(), sealer.Prefix() + 8), (Bytes{0, 0, 0, 0, 1, 1, 0, 0}));
}

}  // namespace
