/*
 * Checks the conversion from UTF-16 to GBK against byte strings written out by hand, and that a
 * conversion leaves the process locale as it was. The first test walks a table of named cases,
 * from plain Chinese and ASCII text to characters that GBK lacks and broken surrogate pairs; the
 * second compares the locale name before and after one call.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/TextConvert.h"

namespace {

// Takes ints because a value such as 0xCA does not fit a signed char and would be refused as a
// narrowing conversion inside braces.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

TEST(Utf16ToGbkTest, ConvertsToCodePage936) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string gbk;
        // False where the Windows backend, the system's own conversion, gives
        // one '?' per code unit of a pair.
        bool onWindowsToo = true;
    };
    const Case cases[] = {
        {"example", u"示例", Bytes({0xCA, 0xBE, 0xC0, 0xFD})},
        {"publisher name", u"示例发布者",
         Bytes({0xCA, 0xBE, 0xC0, 0xFD, 0xB7, 0xA2, 0xB2, 0xBC, 0xD5, 0xDF})},
        {"ASCII", u"QorClient Demo Publisher", "QorClient Demo Publisher"},
        {"mixed", u"A示B", Bytes({'A', 0xCA, 0xBE, 'B'})},
        {"company name", u"QorClient 示例公司",
         "QorClient " + Bytes({0xCA, 0xBE, 0xC0, 0xFD, 0xB9, 0xAB, 0xCB, 0xBE})},
        {"empty", u"", ""},
        {"euro sign", u"\u20AC", Bytes({0x80})},
        // Unrepresentable characters become '?', one per character.
        {"Thai letter", u"a\u0E01b", "a?b"},
        {"outside the BMP", u"x\U0001F600y", "x?y", false},
        {"unpaired high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", "a?b"},
        {"unpaired low surrogate", std::u16string(u"a") + char16_t(0xDE00), "a?"},
        {"high surrogate at the end", std::u16string(u"ab") + char16_t(0xD83D), "ab?"},
        // The result ends at the first zero byte.
        {"embedded zero", std::u16string(u"ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        if (!c.onWindowsToo) continue;
#endif
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf16ToGbk(c.text), c.gbk);
    }
}

TEST(Utf16ToGbkTest, LeavesTheProcessLocaleAlone) {
    // A null argument asks for the locale without setting it. The name is copied into a string
    // because a later setlocale call may overwrite the buffer it points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(platform::Utf16ToGbk(u"示例"), Bytes({0xCA, 0xBE, 0xC0, 0xFD}));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

}  // namespace
