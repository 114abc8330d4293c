#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encoding/AlignedBuffer.h"
#include "encoding/FrameCopy.h"

namespace {

// Every placement, including the slow ones that are copied in pieces, must
// give the same bytes and touch nothing beyond them.
TEST(CopyFrameBytes, CopiesExactlyAtEveryPlacementAndSize) {
    AlignedBytes source = MakeAlignedBytes(40000);
    AlignedBytes target = MakeAlignedBytes(40000 + 8192);
    for (size_t i = 0; i < 40000; ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (size_t offset : {0, 1, 8, 31, 63, 64, 100, 4095, 4096 + 8}) {
        for (size_t n : {0, 1, 2047, 2048, 2049, 4096, 6000, 32744, 32768}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n);
            std::fill(target.get(), target.get() + 40000 + 8192, 0xEE);
            CopyFrameBytes(target.get() + offset, source.get(), n);
            EXPECT_TRUE(std::equal(source.get(), source.get() + n, target.get() + offset));
            EXPECT_EQ(target[offset + n], 0xEE);
            if (offset > 0) {
                EXPECT_EQ(target[offset - 1], 0xEE);
            }
        }
    }
}

}  // namespace
