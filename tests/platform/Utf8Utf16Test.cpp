/*
 * Checks the two converters between UTF-8 and UTF-16, first each alone and then chained. Two
 * tables pin exact results for well-formed text and for broken input, where the number of
 * replacement characters matters as much as their place. The last test builds a long text from
 * sampled code points and sends it through both converters, so it relies on neither table.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/TextConvert.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// Builds text from bare code units, which allows unpaired surrogates and zeros that a u"" literal
// cannot hold or would end at.
std::u16string Units(std::initializer_list<int> values) {
    std::u16string out;
    for (int value : values) out.push_back(static_cast<char16_t>(value));
    return out;
}

// An int, so that it can stand in the int lists that Units takes.
constexpr int kFffd = 0xFFFD;

// Invalid UTF-8 becomes U+FFFD once per maximal subpart: the longest start of
// a well-formed sequence, or else one byte (the Unicode Standard's
// recommended practice, its table 3-8 included).
TEST(Utf8ToUtf16Test, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        // False where the Windows backend, the system's own conversion, gives
        // fewer replacements (Wine's, at least: one per byte after the first).
        bool onWindowsToo = true;
    };
    // The count follows from which second bytes a lead byte allows. After ED only 80 to 9F may
    // follow, so in ED A0 80 the ED stands alone, and A0 and 80 can start nothing: three
    // replacements. In E7 A4 'z' the first two bytes are a valid start, so they share one
    // replacement and 'z' survives.
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "QorClient", u"QorClient"},
        {"embedded zero", std::string("a\0b", 3), Units({'a', 0, 'b'})},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE7\xA4\xBA\xE4\xBE\x8B", u"示例"},
        {"three-byte and ASCII", "\xE7\xA4\xBA\xE4\xBE\x8B ok", u"示例 ok"},
        {"four-byte", "\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00})},
        {"largest code point", "\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
        {"U+FFFF itself", "\xEF\xBF\xBF", Units({0xFFFF})},
        {"lone continuation byte", "a\x80z", Units({'a', kFffd, 'z'})},
        {"two continuation bytes", "\x80\xBF", Units({kFffd, kFffd})},
        {"C0 and C1 never start anything", "\xC0\xAF", Units({kFffd, kFffd})},
        {"F5 to FF never start anything", "\xF5\xFF", Units({kFffd, kFffd})},
        {"overlong three-byte", "\xE0\x80\xAF", Units({kFffd, kFffd, kFffd}), false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", Units({kFffd, kFffd, kFffd, kFffd}), false},
        {"encoded surrogate", "\xED\xA0\x80", Units({kFffd, kFffd, kFffd}), false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Units({kFffd, kFffd, kFffd, kFffd}), false},
        {"three-byte cut after two", "\xE7\xA4z", Units({kFffd, 'z'})},
        {"four-byte cut after three", "\xF0\x9F\x98z", Units({kFffd, 'z'})},
        {"four-byte cut at the end", "a\xF0\x9F\x98", Units({'a', kFffd})},
        {"lead byte at the end", "a\xC3", Units({'a', kFffd})},
        {"lead byte before a lead byte", "\xC3\xC3\xA9", Units({kFffd, 0xE9})},
        // The standard's own example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"table 3-8",
         Bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
         Units({'a', kFffd, kFffd, kFffd, 'b', kFffd, 'c', kFffd, kFffd, 'd'})},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        if (!c.onWindowsToo) continue;
#endif
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
    }
}

// An unpaired surrogate becomes U+FFFD: the UTF-8 written is always well formed.
TEST(Utf16ToUtf8Test, ReplacesEachUnpairedSurrogate) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    // U+FFFD written in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // A high surrogate pairs only with the unit right after it. In D83D D83D DE00 the first is
    // therefore replaced, while the second and third make U+1F600.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"QorClient", "QorClient"},
        {"embedded zero", Units({'a', 0, 'b'}), std::string("a\0b", 3)},
        {"two-byte", u"\u00E9", "\xC3\xA9"},
        {"three-byte", u"示例", "\xE7\xA4\xBA\xE4\xBE\x8B"},
        {"pair", Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {"pair and ASCII", u"\U0001F600 ok", "\xF0\x9F\x98\x80 ok"},
        {"largest pair", Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {"U+FFFF", Units({0xFFFF}), "\xEF\xBF\xBF"},
        {"lone low surrogate", Units({'a', 0xDE00, 'b'}), "a" + fffd + "b"},
        {"lone high surrogate", Units({'a', 0xD83D, 'b'}), "a" + fffd + "b"},
        {"high surrogate at the end", Units({'a', 0xD83D}), "a" + fffd},
        {"two high surrogates, then a low", Units({0xD83D, 0xD83D, 0xDE00}),
         fffd + "\xF0\x9F\x98\x80"},
        {"low before high", Units({0xDE00, 0xD83D}), fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8);
    }
}

// Every well-formed text comes back as it went.
TEST(Utf8Utf16Test, WellFormedTextRoundTrips) {
    std::u16string all;
    // Steps of 31 reach every plane without testing all 1.1 million code points, and since 31 is
    // odd the low bits keep changing. Starting at 1 leaves out the zero, which the tables cover.
    for (char32_t code = 1; code <= 0x10FFFF; code += 0x1F) {
        // Surrogate code points are no characters and would come back as U+FFFD.
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        if (code < 0x10000) {
            all.push_back(static_cast<char16_t>(code));
        } else {
            // The offset above 0x10000 has 20 bits: the upper ten go into the high surrogate, the
            // lower ten into the low one. For U+1F600 the offset is 0xF600, which gives 0xD800 +
            // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(all)), all);
}

}  // namespace
