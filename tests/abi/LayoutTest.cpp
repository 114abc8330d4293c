// The records that cross a boundary as raw memory: the wire header and the
// binary value (same bytes in every build), and PolicyInfo, which the host
// reads in place and whose layout follows the word size.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <vector>

#include "encoding/BStruct.h"
#include "encoding/IpcHead.h"
#include "qorclient.h"

namespace {

// Pointer size picks the expected column, so the same tables serve both builds.
constexpr bool kIs32Bit = sizeof(void*) == 4;

// Carries the measured offset beside both expectations; the name appears only in the failure
// message.
struct Field {
    const char* name;
    size_t offset;
    size_t expected32;
    size_t expected64;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run lists all the fields that moved. The
// first one listed usually explains those after it.
void ExpectOffsets(const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        EXPECT_EQ(field.offset, kIs32Bit ? field.expected32 : field.expected64) << field.name;
    }
}

// A macro because offsetof needs the member's name as a token, which a function cannot receive;
// the same token becomes the text for the failure message.
#define QOR_FIELD(type, member, at32, at64) \
    Field { #member, offsetof(type, member), at32, at64 }

// Both columns are equal because no field depends on the pointer size. From `spare` at 24 to
// `padding` at 57 there are 33 bytes, and the last 3 bring the header to 60, a multiple of its
// 4-byte alignment.
TEST(Layout, IpcHeadIsTheSixtyByteWireHeaderInEveryBuild) {
    EXPECT_EQ(sizeof(IpcHead), 60u);
    EXPECT_EQ(alignof(IpcHead), 4u);
    EXPECT_TRUE(std::is_standard_layout_v<IpcHead>);
    ExpectOffsets({
        QOR_FIELD(IpcHead, version, 0, 0),
        QOR_FIELD(IpcHead, type, 4, 4),
        QOR_FIELD(IpcHead, flag, 8, 8),
        QOR_FIELD(IpcHead, result, 12, 12),
        QOR_FIELD(IpcHead, reserved, 16, 16),
        QOR_FIELD(IpcHead, length, 20, 20),
        QOR_FIELD(IpcHead, spare, 24, 24),
        QOR_FIELD(IpcHead, padding, 57, 57),
    });
}

// The data starts after two 4-byte slots, which leaves 8200 - 8 = 8192 bytes to the end of the
// record.
TEST(Layout, BlobValueIsTheFixedBinaryValueInEveryBuild) {
    EXPECT_EQ(sizeof(bsp::BlobValue), 8200u);
    EXPECT_TRUE(std::is_standard_layout_v<bsp::BlobValue>);
    ExpectOffsets({
        QOR_FIELD(bsp::BlobValue, type, 0, 0),
        QOR_FIELD(bsp::BlobValue, length, 4, 4),
        QOR_FIELD(bsp::BlobValue, data, 8, 8),
    });
}

// The count directly follows the pointer, at 4 or 8. In a 64-bit build it ends at 12, and the
// remaining 4 bytes are padding.
TEST(Layout, PolicyTextIsAPointerAndA32BitCount) {
    EXPECT_EQ(sizeof(PolicyText), kIs32Bit ? 8u : 16u);
    EXPECT_EQ(alignof(PolicyText), kIs32Bit ? 4u : 8u);
    EXPECT_TRUE(std::is_standard_layout_v<PolicyText>);
    ExpectOffsets({
        QOR_FIELD(PolicyText, data, 0, 0),
        QOR_FIELD(PolicyText, size, 4, 8),
    });
}

// Each text pair takes 8 or 16 bytes and aligns as a pointer, so the columns drift apart. In a
// 64-bit build `iscompressed` sits at 80 and the next pair has to wait until 88, while in a 32-bit
// build 52 is followed by 56. `module` at 96 or 160 leaves exactly one pair's size before the end,
// 104 or 176.
TEST(Layout, PolicyInfoAsTheHostOfEachWordSizeReadsIt) {
    EXPECT_EQ(sizeof(PolicyInfo), kIs32Bit ? 104u : 176u);
    EXPECT_EQ(alignof(PolicyInfo), kIs32Bit ? 4u : 8u);
    EXPECT_TRUE(std::is_standard_layout_v<PolicyInfo>);
    // Being trivially copyable means the record can be copied as plain bytes, but such a copy
    // still points at the same text as the original.
    EXPECT_TRUE(std::is_trivially_copyable_v<PolicyInfo>);
    ExpectOffsets({
        QOR_FIELD(PolicyInfo, id, 0, 0),
        QOR_FIELD(PolicyInfo, version, 4, 4),
        QOR_FIELD(PolicyInfo, runcycle, 8, 8),
        QOR_FIELD(PolicyInfo, runaccount, 12, 16),
        QOR_FIELD(PolicyInfo, content, 20, 32),
        QOR_FIELD(PolicyInfo, moduleswitch, 28, 48),
        QOR_FIELD(PolicyInfo, isupload, 32, 52),
        QOR_FIELD(PolicyInfo, uploadcycle, 36, 56),
        QOR_FIELD(PolicyInfo, isEncrypted, 40, 60),
        QOR_FIELD(PolicyInfo, Encryptedtype, 44, 64),
        QOR_FIELD(PolicyInfo, iscompressed, 52, 80),
        QOR_FIELD(PolicyInfo, Compressedtype, 56, 88),
        QOR_FIELD(PolicyInfo, deadline, 64, 104),
        QOR_FIELD(PolicyInfo, note, 72, 120),
        QOR_FIELD(PolicyInfo, state, 80, 136),
        QOR_FIELD(PolicyInfo, contentversion, 84, 140),
        QOR_FIELD(PolicyInfo, reserved, 88, 144),
        QOR_FIELD(PolicyInfo, module, 96, 160),
    });
}

#undef QOR_FIELD

}  // namespace
