/*
 * Checks that GBK bytes become the right UTF-8 and that the reported count is of GBK bytes
 * consumed, not UTF-8 bytes produced, for whole, broken, round-tripped and long input.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/TextConvert.h"

namespace {

// Takes ints because 0xCA in a braced list of signed char would be a narrowing error.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

TEST(GbkToUtf8Test, ConvertsUpToTheFirstByteThatDoesNot) {
    struct Case {
        const char* name;
        std::string gbk;
        std::string utf8;
        // GBK bytes used before the stop: 'a', 0xCA, 0xBE, 0xFF, 'b' gives 1 + 2 = 3, and 'b' is
        // not reached.
        size_t converted;
    };
    const Case cases[] = {
        {"example", Bytes({0xCA, 0xBE, 0xC0, 0xFD}), u8"示例", 4},
        {"ASCII", "QorClient", "QorClient", 9},
        {"mixed", Bytes({'A', 0xCA, 0xBE, 'B'}), u8"A示B", 4},
        {"empty", "", "", 0},
        {"euro sign", Bytes({0x80}), u8"\u20AC", 1},
        // 0xFF starts no GBK character.
        {"byte that is not GBK", Bytes({'a', 0xCA, 0xBE, 0xFF, 'b'}), u8"a示", 3},
        {"character cut short", Bytes({'a', 'b', 0xCA}), "ab", 2},
        {"character cut short after one", Bytes({'a', 0xCA, 0xBE, 0xC0}), u8"a示", 3},
        // A space is no second byte of a character.
        {"lead byte then a space", Bytes({'a', 0xCA, ' '}), "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 99, so a count left unset fails even for empty input, which expects 0.
        size_t converted = 99;
        EXPECT_EQ(platform::GbkToUtf8(c.gbk, &converted), c.utf8);
        EXPECT_EQ(converted, c.converted);
    }
}

TEST(GbkToUtf8Test, ReadsBackWhatUtf16ToGbkWrote) {
    const std::u16string text = u"示例发布者 QorClient";
    const std::string gbk = platform::Utf16ToGbk(text);
    size_t converted = 0;
    EXPECT_EQ(platform::GbkToUtf8(gbk, &converted), platform::Utf16ToUtf8(text));
    // Five two-byte characters, a space and nine letters: all 20 bytes must be consumed.
    EXPECT_EQ(converted, gbk.size());
}

// Longer than the converter's output chunk, so the conversion continues
// past the first chunk.
TEST(GbkToUtf8Test, ConvertsTextLongerThanOneChunk) {
    std::string gbk;
    std::string utf8;
    // 600 GBK bytes in, 900 UTF-8 bytes out.
    for (int i = 0; i < 300; ++i) {
        gbk += Bytes({0xCA, 0xBE});
        utf8 += u8"示";
    }
    size_t converted = 0;
    EXPECT_EQ(platform::GbkToUtf8(gbk, &converted), utf8);
    EXPECT_EQ(converted, gbk.size());
}

}  // namespace
