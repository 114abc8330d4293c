#include <gtest/gtest.h>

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

Bytes Built(CSerialize& builder) {
    std::unique_ptr<uint8_t[]> message = builder.Build();
    return Bytes(message.get(), message.get() + builder.GetLength());
}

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
    ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"log", "x"}}));
    EXPECT_LT(builder.GetLength(), firstLength);
    Bytes expected(60, 0);
    expected[0] = 1;
    expected[4] = 4;
    expected[8] = 1;
    expected[20] = 60 + 8;
    const Bytes body = Pair("log", "x");
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Built(builder), expected);
}

TEST(CSerialize, ReusedBuilderMatchesAFreshOneWhetherTheBodyGrowsOrShrinks) {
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
    EXPECT_EQ(builder.GetLength(), 60u + 2u + 3u + 2u + 3u);
    const Bytes message = Built(builder);
    EXPECT_EQ(message[20], 70);
    EXPECT_EQ(Bytes(message.begin() + 60, message.end()), Pair("log", "abc"));
}

TEST(CSerialize, PairThatCannotBeEncodedIsLeftOutWhole) {
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(HeadOfKind(4), {{"a", std::string(70000, 'x')}, {"b", "2"}}));
    const Bytes message = Built(builder);
    EXPECT_EQ(Bytes(message.begin() + 60, message.end()), Pair("b", "2"));
    EXPECT_EQ(builder.GetLength(), 60u + 6u);
}

TEST(CSerialize, WideBlobIsWrittenWholeWithLengthField0x2008) {
    bsp::BlobValue blob{};
    blob.type = 9;
    const char16_t text[] = u"h\u00e9llo";
    blob.length = sizeof(text) - sizeof(char16_t);
    std::memcpy(blob.data, text, blob.length);

    CSerialize builder;
    ASSERT_TRUE(
        builder.Encode(HeadOfKind(5), std::map<std::string, bsp::BlobValue>{{"log", blob}}));
    ASSERT_EQ(builder.GetLength(), 60u + 5u + 2u + 8200u);
    const Bytes message = Built(builder);
    EXPECT_EQ(message[4], 5);
    const uint8_t* body = message.data() + 60;
    EXPECT_EQ(Bytes(body, body + 5), Item("log"));
    EXPECT_EQ(body[5], 0x08);
    EXPECT_EQ(body[6], 0x20);
    const uint8_t* value = body + 7;
    EXPECT_EQ(Bytes(value, value + 8), (Bytes{9, 0, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(Bytes(value + 8, value + 18), (Bytes{'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0}));
    EXPECT_EQ(Bytes(value + 18, value + 8200), Bytes(8200 - 18, 0));
}

TEST(CSerialize, EncodedBodyParsesBack) {
    const TextMap map = {{"id", "5"}, {"state", ""}, {"time", "now"}, {"version", "1.2"}};
    CSerialize builder;
    ASSERT_TRUE(builder.Encode(HeadOfKind(3), map));
    const Bytes message = Built(builder);
    bsp::BStruct reader;
    ASSERT_TRUE(reader.Parse(message.data() + 60, static_cast<uint32_t>(message.size() - 60)));
    EXPECT_EQ(reader.Size(), map.size());
    for (const auto& [key, value] : map) EXPECT_EQ(reader[key].ToString(), value) << key;
}

}  // namespace
