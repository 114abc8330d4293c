#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "logmodule/IpcLogAdapter.h"
#include "platform/DynamicLibrary.h"

namespace {

struct Counts {
    int32_t writes, misaligned, dirtyTail, foreignBytes, sharedBuffer;
};

// The adapter with the buffer-judging module bound, and the module's counts.
class SlotBuffer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(adapter.LoadModuleFile(QOR_BUFFERCHECK_MODULE_PATH));
        ASSERT_TRUE(counter.Open(QOR_BUFFERCHECK_MODULE_PATH));  // the same, loaded once
        read = reinterpret_cast<void (*)(int32_t*)>(counter.Symbol("buffercheck_counts"));
        ASSERT_NE(read, nullptr);
        start = Now();
    }
    Counts Now() const {
        int32_t raw[5] = {};
        read(raw);
        return {raw[0], raw[1], raw[2], raw[3], raw[4]};
    }
    // What happened since SetUp.
    Counts Since() const {
        const Counts now = Now();
        return {now.writes - start.writes, now.misaligned - start.misaligned,
                now.dirtyTail - start.dirtyTail, now.foreignBytes - start.foreignBytes,
                now.sharedBuffer - start.sharedBuffer};
    }
    static uint8_t Marker(int32_t slot) { return static_cast<uint8_t>(0xA0 + slot); }
    // A message of `length` marker bytes, built in the module's buffer.
    bool WriteBuilt(int32_t slot, uint32_t length) {
        return adapter.WriteDataWith(slot, [&](uint8_t* buffer, uint32_t room, uint32_t* n) {
            if (length > room) return false;
            std::memset(buffer, Marker(slot), length);
            *n = length;
            return true;
        });
    }
    bool WriteCopied(int32_t slot, uint32_t length) {
        const std::vector<uint8_t> message(length, Marker(slot));
        return adapter.WriteData(message.data(), length, slot);
    }

    IpcLogAdapter adapter;
    platform::DynamicLibrary counter;
    void (*read)(int32_t*) = nullptr;
    Counts start{};
};

// Long, short, empty and full messages in turn, built in place and copied:
// every buffer the module sees is aligned and zero after its message.
TEST_F(SlotBuffer, ZeroAfterEveryMessageWhateverCameBefore) {
    const uint32_t lengths[] = {32768, 83, 0, 32767, 1, 5000, 4999, 32768, 200};
    int expected = 0;
    for (int32_t slot : {1, 0, 7}) {
        for (uint32_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " length " << length);
            EXPECT_TRUE(WriteBuilt(slot, length));
            EXPECT_TRUE(WriteCopied(slot, length));
            expected += 2;
        }
    }
    const Counts c = Since();
    EXPECT_EQ(c.writes, expected);
    EXPECT_EQ(c.misaligned, 0);
    EXPECT_EQ(c.dirtyTail, 0);
    EXPECT_EQ(c.foreignBytes, 0);
}

// A message that cannot be built is not handed over, and whatever its
// builder left in the buffer is gone before the next message.
TEST_F(SlotBuffer, RefusedMessageIsNotWrittenAndLeavesNothingBehind) {
    EXPECT_TRUE(WriteBuilt(1, 10));
    EXPECT_FALSE(adapter.WriteDataWith(1, [](uint8_t* buffer, uint32_t room, uint32_t*) {
        std::memset(buffer, 0xEE, room);
        return false;
    }));
    EXPECT_FALSE(adapter.WriteDataWith(1, [](uint8_t* buffer, uint32_t room, uint32_t* n) {
        std::memset(buffer, 0xEE, room);
        *n = room + 1;  // claims more than the buffer holds
        return true;
    }));
    EXPECT_FALSE(WriteCopied(1, 32769));
    EXPECT_TRUE(WriteBuilt(1, 3));
    const Counts c = Since();
    EXPECT_EQ(c.writes, 2);
    EXPECT_EQ(c.dirtyTail, 0);
    EXPECT_EQ(c.foreignBytes, 0);
}

// Slots 0 and 1 written from two threads at once: each keeps a buffer of its
// own (a shared one would carry the other slot's marker bytes, and the
// sanitizer would see the race).
TEST_F(SlotBuffer, TwoSlotsFromTwoThreadsNeverShareABuffer) {
    constexpr int kRounds = 300;
    const uint32_t lengths[] = {32768, 83, 0, 16000, 1};
    auto writer = [&](int32_t slot) {
        for (int i = 0; i < kRounds; ++i) {
            const uint32_t length = lengths[(i + slot) % 5];
            if (i % 2 == 0)
                WriteBuilt(slot, length);
            else
                WriteCopied(slot, length);
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    const Counts c = Since();
    EXPECT_EQ(c.writes, 2 * kRounds);
    EXPECT_EQ(c.misaligned, 0);
    EXPECT_EQ(c.dirtyTail, 0);
    EXPECT_EQ(c.foreignBytes, 0);
    EXPECT_EQ(c.sharedBuffer, 0);
}

}  // namespace
