#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "encoding/CSerialize.h"
#include "tests/encoding/EncodingTestSupport.h"

namespace {

using TextMap = std::map<std::string, std::string>;

IpcHead HeadOfKind(uint32_t type) {
    IpcHead head;
    head.type = type;
    head.flag = 1;
    head.result = 0;
    return head;
}

// Copies the message into a vector, as the memory from Build is freed when this returns. The copy
// has GetLength bytes, so a wrong length shows up as a different size.
Bytes Built(CSerialize& builder) {
    std::unique_ptr<uint8_t[]> message = builder.Build();
    return Bytes(message.get(), message.get() + builder.GetLength());
}

// The message with no pairs: a 1 in the first byte and, from offset 20, the total length of 60
// with its low byte first. The rest is zero.
Bytes DefaultHeader() {
    Bytes header(60, 0);
    header[0] = 1;
    header[20] = 60;
    return header;
}

TEST(CSerialize, BuildWithoutEncodingGivesTheDefaultHeader) {
    CSerialize builder;
    EXPECT_EQ(builder.GetLength(), 60u);
    EXPECT_EQ(Built(builder), DefaultHeader());
}

TEST(CSerialize, EmptyMapIsAHeaderOnlyMessage) {
    CSerialize builder;
    EXPECT_TRUE(builder.Encode(IpcHead(), TextMap()));
    EXPECT_EQ(builder.GetLength(), 60u);
    EXPECT_EQ(Built(builder), DefaultHeader());
}

TEST(CSerialize, RegistrationExampleIsThe83DocumentedBytes) {
    CSerialize builder;
    // The header of 60 bytes and the example body of 23 make 83.
    ASSERT_TRUE(builder.Encode(HeadOfKind(1), {{"ID", "abc"}, {"Version", "1.0"}}));
    EXPECT_EQ(builder.GetLength(), 83u);
    EXPECT_EQ(Built(builder), ExampleMessage());
}

TEST(CSerialize, HeaderFieldsAreKeptAndTheLengthIsComputed) {
    IpcHead head = HeadOfKind(3);
    head.result = 7;
    head.reserved = 9;
    head.length = 12345;  // whatever the caller left here is replaced
    head.spare[0] = 0x5A;
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(head, {{"id", "1"}}));
    const Bytes message = Built(builder);
    IpcHead built;
    std::memcpy(&built, message.data(), sizeof(built));
    EXPECT_EQ(built.type, 3u);
    EXPECT_EQ(built.flag, 1u);
    EXPECT_EQ(built.result, 7u);
    EXPECT_EQ(built.reserved, 9u);
    EXPECT_EQ(built.spare[0], 0x5A);
    // The pair takes 2 + 2 bytes for "id" and 2 + 1 for "1", so 7 come on top of the header and
    // the caller's 12345 is gone.
    EXPECT_EQ(built.length, 60u + 7u);
    EXPECT_EQ(Bytes(message.begin() + 60, message.end()), Pair("id", "1"));
}

TEST(CSerialize, ReuseWithAShorterMessageCoversOnlyTheSecondBody) {
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(HeadOfKind(3), {{"id", "1234567890"},
                                               {"state", "applied"},
                                               {"time", "2024-01-01 00:00:00"},
                                               {"version", "42"}}));
    const uint32_t firstLength = builder.GetLength();
    // The second message is much shorter, so bytes or a length kept from the first would show in
    // the comparison below.
    ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"log", "x"}}));
    EXPECT_LT(builder.GetLength(), firstLength);
    Bytes expected(60, 0);
    expected[0] = 1;
    expected[4] = 4;
    expected[8] = 1;
    // The pair "log" and "x" takes 2 + 3 + 2 + 1 = 8 bytes.
    expected[20] = 60 + 8;
    const Bytes body = Pair("log", "x");
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Built(builder), expected);
}

TEST(CSerialize, ReusedBuilderMatchesAFreshOneWhetherTheBodyGrowsOrShrinks) {
    // Grows, shrinks to nothing, grows beyond the earlier maximum and shrinks again, so the reused
    // builder meets both larger and smaller bodies than before.
    const std::vector<TextMap> sequence = {
        {{"log", "short"}},
        {{"log", std::string(5000, 'a')}, {"more", "b"}},
        {},
        {{"log", std::string(32000, 'c')}},
        {{"id", "1"}, {"state", "2"}},
    };
    CSerialize reused;
    for (size_t i = 0; i < sequence.size(); ++i) {
        SCOPED_TRACE(i);
        CSerialize fresh;
        ASSERT_TRUE(reused.Encode(HeadOfKind(4), sequence[i]));
        ASSERT_TRUE(fresh.Encode(HeadOfKind(4), sequence[i]));
        EXPECT_EQ(reused.GetLength(), fresh.GetLength());
        EXPECT_EQ(Built(reused), Built(fresh));
    }
}

TEST(CSerialize, ZeroByteInATextEndsItAndTheLengthCountsOnlyWhatWasWritten) {
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"log", std::string("abc\0def", 7)}}));
    // The value counts 3 bytes, up to its zero byte, and not the 7 of the string. The total of 70
    // is also what the header must say.
    EXPECT_EQ(builder.GetLength(), 60u + 2u + 3u + 2u + 3u);
    const Bytes message = Built(builder);
    EXPECT_EQ(message[20], 70);
    EXPECT_EQ(Bytes(message.begin() + 60, message.end()), Pair("log", "abc"));
}

// A text of `size` bytes 'x', with a zero byte at `zeroAt` when that is inside it.
std::string Text(size_t size, size_t zeroAt = std::string::npos) {
    std::string text(size, 'x');
    // The default position is larger than any size, so a text gets no zero byte unless one is
    // asked for.
    if (zeroAt < size) text[zeroAt] = '\0';
    return text;
}

// What a refused Encode leaves: the header of the new call with no body and a length of 60. The
// type goes into a single byte, so it has to be below 256.
Bytes HeaderOnly(uint32_t type) {
    Bytes header = DefaultHeader();
    header[4] = static_cast<uint8_t>(type);
    header[8] = 1;
    return header;
}

// What counts is the length up to the first zero byte, for keys the whole key.
// A message with any pair that a 16-bit length field cannot carry fails whole.
struct LimitCase {
    const char* name;
    TextMap map;
    bool encodes;
    Bytes body;  // when it encodes
};

// Places cases on both sides of the limit of 65535. A zero at 65535 leaves a text that just fits,
// and a zero at 65536 leaves one byte too many. The cases with several pairs show that good pairs
// before or after the bad one are not sent either.
std::vector<LimitCase> LimitCases() {
    const std::string largest = Text(0xFFFF);
    const std::string largestKey(0xFFFF, 'k');
    return {
        {"value of 65535 bytes", {{"log", largest}}, true, Pair("log", largest)},
        {"value of 65536 bytes", {{"log", Text(0x10000)}}, false, {}},
        {"value of 70000 bytes", {{"log", Text(70000)}}, false, {}},
        {"70000 bytes, zero at 100", {{"log", Text(70000, 100)}}, true, Pair("log", Text(100))},
        {"70000 bytes, zero at 65535", {{"log", Text(70000, 0xFFFF)}}, true, Pair("log", largest)},
        {"70000 bytes, zero at 65536", {{"log", Text(70000, 0x10000)}}, false, {}},
        {"zero at 0 of 70000 bytes", {{"log", Text(70000, 0)}}, true, Pair("log", "")},
        {"key of 65535 bytes", {{largestKey, "v"}}, true, Pair(largestKey, "v")},
        {"key of 65536 bytes", {{std::string(0x10000, 'k'), "v"}}, false, {}},
        {"empty key", {{"", "v"}, {"b", "2"}}, false, {}},
        {"first of two pairs too long", {{"a", Text(70000)}, {"b", "2"}}, false, {}},
        {"last of four pairs too long",
         {{"id", "1"}, {"state", "2"}, {"time", Text(65536)}, {"version", "3"}},
         false,
         {}},
    };
}

TEST(CSerialize, MessageWithAPairBeyondSixteenBitsFailsWhole) {
    for (const LimitCase& c : LimitCases()) {
        SCOPED_TRACE(c.name);
        // The builder has just carried a longer message: a refused one must
        // not leave any of it behind, nor a length that still counts it.
        CSerialize builder;
        ASSERT_TRUE(builder.Encode(HeadOfKind(3), {{"z", Text(0xFFFF)}, {"zz", Text(0xFFFF)}}));
        EXPECT_EQ(builder.Encode(HeadOfKind(4), c.map), c.encodes);
        // The header belongs to the new call even when it is refused, so its type must be 4 and
        // not the 3 of the message before.
        Bytes expected = HeaderOnly(4);
        if (c.encodes) expected.insert(expected.end(), c.body.begin(), c.body.end());
        // Writes the length over four bytes, low byte first. For the value of 65535 bytes the
        // message has 60 + 5 + 2 + 65535 = 65602 bytes, or 0x10042, stored as 42 00 01 00 in hex.
        for (int i = 0; i < 4; ++i)
            expected[20 + i] = static_cast<uint8_t>(expected.size() >> (8 * i));
        const Bytes message = Built(builder);
        EXPECT_EQ(builder.GetLength(), expected.size());
        IpcHead head;
        std::memcpy(&head, message.data(), sizeof(head));
        EXPECT_EQ(head.length, expected.size());
        EXPECT_TRUE(message == expected);  // no dump of 130 KB on failure

        // The builder stays usable: the next message is the one a fresh builder makes.
        CSerialize fresh;
        ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"log", "next"}}));
        ASSERT_TRUE(fresh.Encode(HeadOfKind(4), {{"log", "next"}}));
        EXPECT_EQ(Built(builder), Built(fresh));
    }
}

TEST(CSerialize, BlobMapWithAKeyBeyondSixteenBitsFailsWhole) {
    const bsp::BlobValue blob{};
    // Only the first key is too long, yet the valid "log" pair must be dropped with it.
    std::map<std::string, bsp::BlobValue> map{{std::string(0x10000, 'k'), blob}, {"log", blob}};
    CSerialize builder;
    EXPECT_FALSE(builder.Encode(HeadOfKind(5), map));
    EXPECT_EQ(Built(builder), HeaderOnly(5));
}

TEST(CSerialize, WideBlobIsWrittenWholeWithLengthField0x2008) {
    bsp::BlobValue blob{};
    blob.type = 9;
    const char16_t text[] = u"h\u00e9llo";
    // Leaves out the closing zero unit: five units of two bytes give 10.
    blob.length = sizeof(text) - sizeof(char16_t);
    std::memcpy(blob.data, text, blob.length);

    CSerialize builder;
    ASSERT_TRUE(
        builder.Encode(HeadOfKind(5), std::map<std::string, bsp::BlobValue>{{"log", blob}}));
    // The key item takes 5 bytes and the value's length field 2. The value is the whole structure
    // of 8200 bytes, although only 10 bytes of its data are in use.
    ASSERT_EQ(builder.GetLength(), 60u + 5u + 2u + 8200u);
    const Bytes message = Built(builder);
    EXPECT_EQ(message[4], 5);
    const uint8_t* body = message.data() + 60;
    EXPECT_EQ(Bytes(body, body + 5), Item("log"));
    // The length 0x2008 is 8200 with its low byte first.
    EXPECT_EQ(body[5], 0x08);
    EXPECT_EQ(body[6], 0x20);
    const uint8_t* value = body + 7;
    // The value begins with the type and the used length, four bytes each, so the text starts at
    // offset 8 and ends at 18.
    EXPECT_EQ(Bytes(value, value + 8), (Bytes{9, 0, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(Bytes(value + 8, value + 18), (Bytes{'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0}));
    // The unused rest of the data is sent as well, and it is zero because the blob was zeroed at
    // the start.
    EXPECT_EQ(Bytes(value + 18, value + 8200), Bytes(8200 - 18, 0));
}

// Pairs given as views encode exactly as the map of the same pairs does.
TEST(CSerialize, PairsInKeyOrderEncodeAsTheirMap) {
    const std::string key255(255, 'k');
    const std::string key256(256, 'k');
    const std::string withZero("ab\0cd", 5);
    const std::vector<TextMap> maps = {
        {{"ID", "abc"}, {"Version", "1.0"}},
        {{"id", "-1"}, {"state", "0"}, {"time", withZero}, {"version", "0"}},
        {{key255, "x"}, {key256, ""}},
        {},
    };
    for (const TextMap& map : maps) {
        CSerialize fromMap;
        ASSERT_TRUE(fromMap.Encode(HeadOfKind(3), map));
        std::vector<TextPair> pairs;
        // The pairs refer to the strings inside the map and own no text, so the map must live
        // until Encode is done. Walking the map also gives the ascending order that pairs need.
        for (const auto& [key, value] : map) pairs.push_back({key, value});
        CSerialize fromPairs;
        ASSERT_TRUE(fromPairs.Encode(HeadOfKind(3), pairs.data(), pairs.size()));
        EXPECT_EQ(Built(fromPairs), Built(fromMap));
    }
    CSerialize listed;
    ASSERT_TRUE(listed.Encode(HeadOfKind(1), {{"ID", "abc"}, {"Version", "1.0"}}));
    EXPECT_EQ(Built(listed), ExampleMessage());
}

// The wire order is ascending by byte: pairs out of it, or a key twice, fail
// whole and leave the header alone, also on a builder that held a message.
TEST(CSerialize, PairsOutOfKeyOrderOrRepeatedFailWhole) {
    struct Case {
        const char* what;
        std::vector<TextPair> pairs;
    };
    const std::string key255(255, 'k');
    const std::string key256(256, 'k');
    // "ID" sorts before "id" because 'I' is 0x49 and 'i' is 0x69, and a prefix sorts before the
    // longer key. The last case needs bytes compared as unsigned: as signed values 0x80 would come
    // before 0x7F and the pairs would wrongly pass.
    const std::vector<Case> cases = {
        {"descending", {{"Version", "1.0"}, {"ID", "abc"}}},
        {"repeated", {{"ID", "abc"}, {"ID", "abc"}}},
        {"lower case after upper is fine, before is not", {{"id", "1"}, {"ID", "2"}}},
        {"longer key before its prefix", {{key256, "1"}, {key255, "2"}}},
        {"byte 0x80 before 0x7F", {{"\x80", "1"}, {"\x7F", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSerialize builder;
        // Gives the builder a body first, so a refusal that failed to drop it would be seen.
        ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"log", "earlier"}}));
        EXPECT_FALSE(builder.Encode(HeadOfKind(4), c.pairs.data(), c.pairs.size()));
        Bytes header = DefaultHeader();
        header[4] = 4;
        header[8] = 1;
        EXPECT_EQ(Built(builder), header);
    }
    CSerialize builder;
    // The same keys in the right order are accepted, so the refusals above come from the order and
    // not from the keys.
    EXPECT_TRUE(builder.Encode(HeadOfKind(4), {{"\x7F", "1"}, {"\x80", "2"}}));
    EXPECT_TRUE(builder.Encode(HeadOfKind(4), {{key255, "1"}, {key256, "2"}}));
}

// Encoding straight into a caller's buffer gives the bytes Encode and Build
// give, writes nothing past them, and refuses a buffer one byte too small.
TEST(CSerialize, EncodeIntoMatchesBuildAndNeedsExactlyTheRoom) {
    // Long texts (copied in blocks), with and without a zero byte inside.
    const std::string blockText(5000, 'x');
    std::string longCut = blockText;
    longCut[3000] = '\0';
    const std::vector<std::vector<TextPair>> messages = {
        {{"ID", "abc"}, {"Version", "1.0"}},
        {{"log", std::string_view("x\0y", 3)}},
        {{"log", ""}},
        {},
        {{"log", blockText}},
        {{"log", longCut}},
        {{"a", std::string_view("\0", 1)}, {"b", longCut}, {"c", "tail"}},
    };
    for (const auto& pairs : messages) {
        CSerialize builder;
        ASSERT_TRUE(builder.Encode(HeadOfKind(4), pairs.data(), pairs.size()));
        const Bytes expected = Built(builder);
        Bytes out(expected.size() + 8, 0xEE);
        const uint32_t length =
            CSerialize::EncodeInto(out.data(), static_cast<uint32_t>(expected.size()),
                                   HeadOfKind(4), pairs.data(), pairs.size());
        ASSERT_EQ(length, expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), expected);
        EXPECT_EQ(std::count(out.begin() + length, out.end(), 0xEE), 8);
    }
    // The room is checked before anything is written.
    const std::vector<TextPair> pairs = {{"ID", "abc"}, {"Version", "1.0"}};
    Bytes out(82, 0xEE);
    EXPECT_EQ(CSerialize::EncodeInto(out.data(), 82, HeadOfKind(1), pairs.data(), 2), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 82);
    const std::vector<TextPair> unordered = {{"b", "1"}, {"a", "2"}};
    EXPECT_EQ(CSerialize::EncodeInto(out.data(), 82, HeadOfKind(1), unordered.data(), 2), 0u);
    EXPECT_EQ(CSerialize::EncodeInto(nullptr, 82, HeadOfKind(1), pairs.data(), 2), 0u);

    // A text longer than the room but cut early by a zero byte fits.
    std::string longText(40000, 'r');
    longText[100] = '\0';
    const TextPair cut[] = {{"log", longText}};
    Bytes room(32768);
    EXPECT_EQ(CSerialize::EncodeInto(room.data(), 32768, HeadOfKind(4), cut, 1), 60u + 7u + 100u);
}

TEST(CSerialize, EncodedBodyParsesBack) {
    const TextMap map = {{"id", "5"}, {"state", ""}, {"time", "now"}, {"version", "1.2"}};
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(HeadOfKind(3), map));
    const Bytes message = Built(builder);
    bsp::BStruct reader;
    // The body starts right after the 60 header bytes. The reader's values point into the message,
    // so the message has to stay alive through the lookups.
    ASSERT_TRUE(reader.Parse(message.data() + 60, static_cast<uint32_t>(message.size() - 60)));
    EXPECT_EQ(reader.Size(), map.size());
    for (const auto& [key, value] : map) EXPECT_EQ(reader[key].ToString(), value) << key;
}

}  // namespace
