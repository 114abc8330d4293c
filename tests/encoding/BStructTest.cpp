/*
 * Checks a flat key/value byte format in which key and value each follow a two-byte length, low
 * byte first. A BStruct gets its pairs in one of two ways: Parse indexes those already lying in a
 * buffer, while SetBuffer starts an empty one that grows as keys are looked up and their fields
 * set. When writing, looking up a new key stores the key at once and setting its field adds the
 * value, so the two steps must alternate. Parsed values point into the caller's buffer, which must
 * therefore outlive the fields read from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "encoding/BStruct.h"
#include "tests/encoding/EncodingTestSupport.h"

namespace {

using Pairs = std::map<std::string, std::string>;

TEST(BStructWrite, ExampleEncodesToTheDocumentedBytes) {
    uint8_t buffer[64] = {};
    bsp::BStruct bstruct;
    bstruct.SetBuffer(buffer, sizeof(buffer));
    EXPECT_TRUE(bstruct["ID"].SetString("abc"));
    EXPECT_TRUE(bstruct["Version"].SetString("1.0"));
    // Both pairs together: (2 + 2) + (2 + 3) for "ID" and "abc", then (2 + 7) + (2 + 3) for
    // "Version" and "1.0", which is 9 + 14 = 23.
    ASSERT_EQ(bstruct.WrittenLength(), 23u);
    EXPECT_EQ(Bytes(buffer, buffer + 23), ExampleBody());
    EXPECT_EQ(bstruct.Size(), 2u);

    // A separate object reads the bytes back, so the result depends on the buffer alone and not on
    // an index the writer kept.
    bsp::BStruct reader;
    ASSERT_TRUE(reader.Parse(buffer, 23));
    EXPECT_EQ(reader["ID"].ToString(), "abc");
    EXPECT_EQ(reader["Version"].ToString(), "1.0");
}

// One body for Parse and what must be readable afterwards. A refused body still has expectations,
// because the pairs read before the fault stay in the index.
struct ParseCase {
    const char* name;
    Bytes body;
    bool parses;
    Pairs indexed;  // pairs readable afterwards; values "" mean an empty value
    // Keys whose lookup must give a field with null data and empty text, either because they were
    // not in the body or because parsing stopped before indexing them.
    std::vector<std::string> absent;
};

// Builds the table that TableOfBodies runs through. Most refused bodies begin with a good pair,
// which shows that parsing stops at the fault and keeps what came earlier.
std::vector<ParseCase> ParseCases() {
    // These keys share one prefix, so only their length tells them apart. Parse takes 255 and 256
    // bytes and refuses 257, and a lookup of one length must not find the other.
    const std::string key255(255, 'k');
    const std::string key256(256, 'k');
    const std::string key257(257, 'k');
    // Keys with a zero byte are built with an explicit size, since the plain text constructor
    // would stop at the zero. A body may end right after a key, which then reads as an empty
    // value; one stray byte of a value length makes Parse fail, yet that key is still indexed with
    // an empty value. At a repeated key the first value stays and later pairs are not read, so "c"
    // after the second "a" is absent.
    return {
        {"empty body", {}, true, {}, {"ID"}},
        {"example", ExampleBody(), true, {{"ID", "abc"}, {"Version", "1.0"}}, {}},
        {"key of 255 bytes", Pair(key255, "v"), true, {{key255, "v"}}, {key256}},
        {"key of 256 bytes", Pair(key256, "v"), true, {{key256, "v"}}, {key255}},
        {"keys of 255 and 256 bytes sharing a prefix",
         Concat({Pair(key255, "short"), Pair(key256, "long")}),
         true,
         {{key255, "short"}, {key256, "long"}},
         {}},
        {"repeated key of 256 bytes",
         Concat({Pair(key256, "1"), Pair(key255, "2"), Pair(key256, "3")}),
         false,
         {{key256, "1"}, {key255, "2"}},
         {}},
        {"key repeated only up to its zero byte",
         Concat({Pair("ab", "1"), Pair(std::string("ab\0x", 4), "2")}),
         false,
         {{"ab", "1"}},
         {}},
        {"keys that differ in their last byte only",
         Concat({Pair("ka", "1"), Pair("kb", "2")}),
         true,
         {{"ka", "1"}, {"kb", "2"}},
         {"k", "kab"}},
        {"key of 257 bytes",
         Concat({Pair("a", "1"), Pair(key257, "v")}),
         false,
         {{"a", "1"}},
         {key257}},
        {"key length 0",
         Concat({Pair("a", "1"), LengthField(0), Item("v")}),
         false,
         {{"a", "1"}},
         {}},
        {"value length 0x8000",
         Concat({Pair("a", "1"), Item("b"), LengthField(0x8000)}),
         false,
         {{"a", "1"}},
         {"b"}},
        {"value length 0xFFFF",
         Concat({Item("b"), LengthField(0xFFFF), Bytes(10, 'x')}),
         false,
         {},
         {"b"}},
        {"value longer than the body",
         Concat({Item("b"), LengthField(5), ToBytes("abc")}),
         false,
         {},
         {"b"}},
        {"repeated key",
         Concat({Pair("a", "1"), Pair("b", "2"), Pair("a", "3"), Pair("c", "4")}),
         false,
         {{"a", "1"}, {"b", "2"}},
         {"c"}},
        {"ends one byte into a key length",
         Concat({Pair("a", "1"), Bytes{0x01}}),
         false,
         {{"a", "1"}},
         {}},
        {"value length 0",
         Concat({Pair("a", ""), Pair("b", "2")}),
         true,
         {{"a", ""}, {"b", "2"}},
         {}},
        {"key with no value length field at the end",
         Concat({Pair("a", "1"), Item("b")}),
         true,
         {{"a", "1"}, {"b", ""}},
         {}},
        {"key with one byte of value length",
         Concat({Pair("a", "1"), Item("b"), Bytes{0x01}}),
         false,
         {{"a", "1"}, {"b", ""}},
         {}},
        {"key holding a zero byte is cut there",
         Pair(std::string("ab\0cd", 5), "v"),
         true,
         {{"ab", "v"}},
         {std::string("ab\0cd", 5)}},
        {"order does not matter",
         Concat({Pair("z", "1"), Pair("a", "2")}),
         true,
         {{"z", "1"}, {"a", "2"}},
         {}},
    };
}

TEST(BStructParse, TableOfBodies) {
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        bsp::BStruct bstruct;
        // An empty vector may return null from data(), and Parse refuses a null buffer. Pointing
        // at a real byte with length 0 tests the empty body itself.
        const uint8_t none = 0;
        const uint8_t* data = c.body.empty() ? &none : c.body.data();
        EXPECT_EQ(bstruct.Parse(data, static_cast<uint32_t>(c.body.size())), c.parses);
        // The count is checked for refused bodies too, so a pair indexed by mistake shows up even
        // when its key is not listed as absent.
        EXPECT_EQ(bstruct.Size(), c.indexed.size());
        for (const auto& [key, value] : c.indexed) {
            bsp::BField field = bstruct[key];
            // Only text and length are compared here. For an empty value the table makes no demand
            // on the data pointer.
            EXPECT_EQ(field.ToString(), value) << key;
            EXPECT_EQ(field.Length(), value.size()) << key;
        }
        for (const std::string& key : c.absent) {
            bsp::BField field = bstruct[key];
            // Null data is what sets a missing key apart here, as its text is empty just like that
            // of a key stored with an empty value.
            EXPECT_EQ(field.Data(), nullptr) << key;
            EXPECT_EQ(field.ToString(), "") << key;
        }
    }
}

// More keys than the index keeps in place: a repeat is found wherever the
// first of the key sits, and every key still reads its own value.
TEST(BStructParse, ManyKeysAndARepeatOfAnyOfThem) {
    std::vector<Bytes> pairs;
    Pairs expected;
    for (int i = 0; i < 20; ++i) {
        const std::string key = "key" + std::to_string(i);
        pairs.push_back(Pair(key, "value" + std::to_string(i)));
        expected[key] = "value" + std::to_string(i);
    }
    // All 20 pairs joined into one body, which the loop below copies and extends, so each round
    // starts from the same good pairs.
    Bytes whole;
    for (const Bytes& pair : pairs) whole.insert(whole.end(), pair.begin(), pair.end());
    bsp::BStruct bstruct;
    ASSERT_TRUE(bstruct.Parse(whole.data(), static_cast<uint32_t>(whole.size())));
    EXPECT_EQ(bstruct.Size(), 20u);
    for (const auto& [key, value] : expected) EXPECT_EQ(bstruct[key].ToString(), value) << key;

    // Repeats the first key, two from the middle and the last. The same object is parsed again
    // each round, so each round also has to replace the previous index.
    for (int repeated : {0, 7, 8, 19}) {
        SCOPED_TRACE(repeated);
        Bytes body = whole;
        // The repeat carries a different value, so reading the key afterwards tells which of the
        // two pairs was kept.
        const Bytes again = Pair("key" + std::to_string(repeated), "other");
        body.insert(body.end(), again.begin(), again.end());
        // A good pair behind the repeat. It must stay unknown, which proves that parsing stopped
        // there instead of skipping the repeat and going on.
        const Bytes after = Pair("late", "x");
        body.insert(body.end(), after.begin(), after.end());
        ASSERT_FALSE(bstruct.Parse(body.data(), static_cast<uint32_t>(body.size())));
        EXPECT_EQ(bstruct.Size(), 20u);
        EXPECT_EQ(bstruct["key" + std::to_string(repeated)].ToString(),
                  "value" + std::to_string(repeated));
        EXPECT_EQ(bstruct["late"].Data(), nullptr);
    }
}

// A second Parse forgets the first body's keys, also those past the part of
// the index kept in place.
TEST(BStructParse, ParseAgainForgetsEveryEarlierKey) {
    Bytes many;
    for (int i = 0; i < 12; ++i) {
        const Bytes pair = Pair("k" + std::to_string(i), "v");
        many.insert(many.end(), pair.begin(), pair.end());
    }
    bsp::BStruct bstruct;
    ASSERT_TRUE(bstruct.Parse(many.data(), static_cast<uint32_t>(many.size())));
    // Reuses the last key of the first body with a new value. A leftover entry would show as the
    // old "v", as a size above 1, or as a hit for "k0" or "k10".
    const Bytes one = Pair("k11", "w");
    ASSERT_TRUE(bstruct.Parse(one.data(), static_cast<uint32_t>(one.size())));
    EXPECT_EQ(bstruct.Size(), 1u);
    EXPECT_EQ(bstruct["k11"].ToString(), "w");
    EXPECT_EQ(bstruct["k0"].Data(), nullptr);
    EXPECT_EQ(bstruct["k10"].Data(), nullptr);
}

TEST(BStructParse, ValuesPointIntoTheBufferWithoutCopying) {
    const Bytes body = ExampleBody();
    bsp::BStruct bstruct;
    ASSERT_TRUE(bstruct.Parse(body.data(), static_cast<uint32_t>(body.size())));
    // The value of "ID" starts after its key length (2), the key (2) and the value length (2), at
    // offset 6. The first pair ends at 9, so the value of "Version" starts at 9 + 2 + 7 + 2 = 20.
    EXPECT_EQ(bstruct["ID"].Data(), body.data() + 6);
    EXPECT_EQ(bstruct["Version"].Data(), body.data() + 20);
}

TEST(BStructParse, NullBufferFailsAndParseReplacesTheIndex) {
    bsp::BStruct bstruct;
    // A null buffer is refused even though the length claims 10 bytes, and the object can still
    // parse a real body afterwards.
    EXPECT_FALSE(bstruct.Parse(nullptr, 10));
    const Bytes first = Pair("a", "1");
    const Bytes second = Pair("b", "2");
    ASSERT_TRUE(bstruct.Parse(first.data(), static_cast<uint32_t>(first.size())));
    ASSERT_TRUE(bstruct.Parse(second.data(), static_cast<uint32_t>(second.size())));
    EXPECT_EQ(bstruct.Size(), 1u);
    EXPECT_EQ(bstruct["a"].Data(), nullptr);
    EXPECT_EQ(bstruct["b"].ToString(), "2");
}

TEST(BStructParse, EmptyValueReadsLikeAnAbsentKey) {
    const Bytes body = Pair("a", "");
    bsp::BStruct bstruct;
    ASSERT_TRUE(bstruct.Parse(body.data(), static_cast<uint32_t>(body.size())));
    // Text and length do not tell the two apart, so a caller working from those alone cannot know
    // whether the key was sent.
    EXPECT_EQ(bstruct["a"].ToString(), bstruct["missing"].ToString());
    EXPECT_EQ(bstruct["a"].Length(), 0u);
}

TEST(BStructParse, ParsedValuesCannotBeWritten) {
    Bytes body = Pair("a", "123");
    const Bytes original = body;
    bsp::BStruct bstruct;
    ASSERT_TRUE(bstruct.Parse(body.data(), static_cast<uint32_t>(body.size())));
    // The new text is as long as the old one, which a writer would accept as an overwrite. It is
    // refused here because the pairs came from Parse, and a new key is refused for the same
    // reason.
    EXPECT_FALSE(bstruct["a"].SetString("456"));
    EXPECT_FALSE(bstruct["new"].SetString("x"));
    EXPECT_EQ(body, original);
}

// Covers an object with no buffer, one that writes and one that has parsed. An empty key is never
// a valid key, matching Parse, which refuses a key length of 0.
TEST(BStructLookup, EmptyKeyGivesTheNullFieldInEveryMode) {
    uint8_t buffer[32] = {};
    const Bytes body = Pair("a", "1");
    bsp::BStruct none;
    bsp::BStruct writer;
    writer.SetBuffer(buffer, sizeof(buffer));
    bsp::BStruct reader;
    ASSERT_TRUE(reader.Parse(body.data(), static_cast<uint32_t>(body.size())));
    for (bsp::BStruct* bstruct : {&none, &writer, &reader}) {
        bsp::BField field = (*bstruct)[""];
        EXPECT_EQ(field.Data(), nullptr);
        EXPECT_EQ(field.Length(), 0u);
        EXPECT_FALSE(field.SetString("x"));
    }
    EXPECT_EQ(none["a"].Data(), nullptr);
    // Looking up a new key normally stores it at once, so this shows that the empty key did not
    // even leave a length field behind.
    EXPECT_EQ(writer.WrittenLength(), 0u);
}

// Gives each test a writer over its own zeroed buffer of 64 bytes. That is small enough for the
// tests on room to reach the end with short texts.
class BStructWriter : public testing::Test {
protected:
    void SetUp() override { bstruct.SetBuffer(buffer, sizeof(buffer)); }
    // Copies the bytes written so far, so a result taken before a refused call can be compared
    // with the buffer after it.
    Bytes Written() const { return Bytes(buffer, buffer + bstruct.WrittenLength()); }

    uint8_t buffer[64] = {};
    bsp::BStruct bstruct;
};

// While "a" waits for its value, a second key would land where that value belongs. The lookup of
// "b" therefore gives a null field and writes nothing, and "a" can still be completed.
TEST_F(BStructWriter, SecondNewKeyBeforeTheFirstValueIsRefused) {
    bsp::BField first = bstruct["a"];
    bsp::BField second = bstruct["b"];
    EXPECT_EQ(second.Data(), nullptr);
    EXPECT_FALSE(second.SetString("2"));
    EXPECT_TRUE(first.SetString("1"));
    EXPECT_EQ(Written(), Pair("a", "1"));
}

// The explicit size of 7 carries the zero byte into the string. The stored length is 3, the count
// up to the zero, and "def" is dropped without an error.
TEST_F(BStructWriter, TextIsCutAtItsFirstZeroByte) {
    EXPECT_TRUE(bstruct["a"].SetString(std::string("abc\0def", 7)));
    EXPECT_EQ(Written(), Pair("a", "abc"));
}

// Setting empty text writes a length field of 0 and so completes the pair. Without that, "b" would
// be refused as a second key before the first value.
TEST_F(BStructWriter, EmptyTextIsAnEmptyValue) {
    EXPECT_TRUE(bstruct["a"].SetString(""));
    EXPECT_TRUE(bstruct["b"].SetString("2"));
    EXPECT_EQ(Written(), Concat({Pair("a", ""), Pair("b", "2")}));
}

// Another pair follows "a", so a value of a different size would leave a gap or run into "b". Of
// 2, 4 and 3 bytes only the 3 fit exactly over "123".
TEST_F(BStructWriter, OverwriteInPlaceOnlyWithTheSameLength) {
    ASSERT_TRUE(bstruct["a"].SetString("123"));
    ASSERT_TRUE(bstruct["b"].SetString("xy"));
    const Bytes before = Written();

    EXPECT_FALSE(bstruct["a"].SetString("12"));
    EXPECT_FALSE(bstruct["a"].SetString("1234"));
    EXPECT_EQ(Written(), before);

    EXPECT_TRUE(bstruct["a"].SetString("789"));
    EXPECT_EQ(Written(), Concat({Pair("a", "789"), Pair("b", "xy")}));
}

// A value set to empty is finished, not pending. Its length is 0, so the same-length rule refuses
// the four bytes of "late".
TEST_F(BStructWriter, EmptyValueIsNotReassigned) {
    ASSERT_TRUE(bstruct["a"].SetString(""));
    const Bytes before = Written();
    EXPECT_FALSE(bstruct["a"].SetString("late"));
    EXPECT_EQ(Written(), before);
}

TEST_F(BStructWriter, StaleFieldOfAnEarlierKeyDoesNotAppend) {
    bsp::BField first = bstruct["a"];
    ASSERT_TRUE(first.SetString(""));
    // Stores the key "b" and makes it the pending one, so the end of the buffer now belongs to its
    // value.
    bsp::BField second = bstruct["b"];
    // `first` still says length 0; writing through it must not land after "b".
    EXPECT_FALSE(first.SetString("x"));
    EXPECT_TRUE(second.SetString("2"));
    EXPECT_EQ(Written(), Concat({Pair("a", ""), Pair("b", "2")}));
}

TEST_F(BStructWriter, LookingUpThePendingKeyAgainWritesItsValue) {
    // The result is dropped on purpose, as the lookup alone stores the key. The next lookup must
    // find that pending key; storing it again would give 9 bytes instead of the 6 of one pair.
    bstruct["a"];
    EXPECT_TRUE(bstruct["a"].SetString("1"));
    EXPECT_EQ(Written(), Pair("a", "1"));
}

// Unlike empty text, a null pointer or a length of 0 is refused here, and the key stays pending so
// that the third call can complete it. The zero byte inside the value is kept, since bytes are not
// cut as text is.
TEST_F(BStructWriter, BytesNeedDataAndALength) {
    const uint8_t value[3] = {1, 0, 2};
    EXPECT_FALSE(bstruct["a"].SetBytes(nullptr, 3));
    EXPECT_FALSE(bstruct["a"].SetBytes(value, 0));
    EXPECT_TRUE(bstruct["a"].SetBytes(value, 3));
    EXPECT_EQ(Written(), Concat({Item("a"), Bytes{3, 0, 1, 0, 2}}));
}

TEST_F(BStructWriter, PairPartThatDoesNotFitIsNotWritten) {
    // 64 bytes: key "a" (3) + value of 57 (59) = 62 fits; key "bc" (4) does not.
    ASSERT_TRUE(bstruct["a"].SetString(std::string(57, 'v')));
    // Two bytes remain, enough for the length field of "bc" but not for its letters. The key is
    // refused as a whole, and the written length stays at 62.
    EXPECT_EQ(bstruct["bc"].Data(), nullptr);
    EXPECT_EQ(bstruct.WrittenLength(), 62u);
    EXPECT_EQ(bstruct.Size(), 1u);
}

TEST_F(BStructWriter, ValueThatDoesNotFitLeavesTheBufferAsItWas) {
    bsp::BField field = bstruct["a"];
    // The key takes 3 bytes and the length field 2, so 60 more would make 65, one over the buffer.
    // After the refusal the key is still pending, and 59 bytes through the same field end exactly
    // at 64.
    EXPECT_FALSE(field.SetString(std::string(60, 'v')));
    EXPECT_EQ(Written(), Item("a"));
    EXPECT_TRUE(field.SetString(std::string(59, 'v')));
    EXPECT_EQ(bstruct.WrittenLength(), 64u);
}

// A buffer exactly as long as its pairs takes every one of them, reads back,
// and refuses a further key.
TEST(BStructWrite, ExactlyFullBufferHoldsEveryPairAndNoMore) {
    const std::string key255(255, 'a');
    const std::string key256(256, 'b');
    // The sizes are 257 + 3, 258 + 4 and 3 + 2, so 527 bytes in all. The buffer is made from this
    // size and filled with 0xEE, so a byte left unwritten would differ.
    const Bytes expected = Concat({Pair(key255, "x"), Pair(key256, "yz"), Pair("c", "")});
    std::vector<uint8_t> buffer(expected.size(), 0xEE);
    bsp::BStruct writer;
    writer.SetBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_TRUE(writer[key255].SetString("x"));
    EXPECT_TRUE(writer[key256].SetString("yz"));
    EXPECT_TRUE(writer["c"].SetString(""));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), expected);
    EXPECT_EQ(writer["d"].Data(), nullptr);
    EXPECT_EQ(writer.Size(), 3u);
    // Written keys are looked up again in write mode.
    EXPECT_EQ(writer[key256].ToString(), "yz");
    EXPECT_EQ(writer[key255].ToString(), "x");

    bsp::BStruct reader;
    ASSERT_TRUE(reader.Parse(buffer.data(), static_cast<uint32_t>(buffer.size())));
    EXPECT_EQ(reader[key255].ToString(), "x");
    EXPECT_EQ(reader[key256].ToString(), "yz");
    EXPECT_EQ(reader.Size(), 3u);
    // One byte short: the last value's length field is cut, the body refused.
    EXPECT_FALSE(reader.Parse(buffer.data(), static_cast<uint32_t>(buffer.size() - 1)));
    // The failed Parse still indexed the pairs before the cut, so they read as usual.
    EXPECT_EQ(reader[key256].ToString(), "yz");
}

TEST(BStructLimits, ValueBeyondSixteenBitsIsRefusedNotCut) {
    // Leaves room for more than 0x10000 bytes and their length field, so a refusal below comes
    // from the 16-bit limit and not from a lack of space.
    std::vector<uint8_t> buffer(70000 + 16, 0xEE);
    bsp::BStruct bstruct;
    bstruct.SetBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
    bsp::BField field = bstruct["a"];
    const std::string largest(0xFFFF, 'x');
    const std::string tooLong(0x10000, 'x');
    EXPECT_FALSE(field.SetString(tooLong));
    EXPECT_FALSE(field.SetBytes(tooLong.data(), static_cast<uint32_t>(tooLong.size())));
    EXPECT_EQ(bstruct.WrittenLength(), 3u);
    // The filler byte is still there, so not even a length field was written. Cutting 0x10000 to
    // 16 bits would have stored a length of 0.
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_TRUE(field.SetString(largest));
    EXPECT_EQ(bstruct.WrittenLength(), 3u + 2u + 0xFFFFu);
    EXPECT_EQ(buffer[3], 0xFF);
    EXPECT_EQ(buffer[4], 0xFF);
}

// WriteBytes puts a two-byte length in front of the data, so "ab" fills the four bytes exactly. A
// refused write leaves the position alone.
TEST(StreamBounds, ReadsAndWritesStayWithinCapacity) {
    uint8_t buffer[4] = {};
    bsp::Stream stream;
    stream.Init(buffer, 4);
    EXPECT_FALSE(stream.WriteBytes("abc", 3));  // 2 + 3 > 4
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_TRUE(stream.WriteBytes("ab", 2));
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.WriteU16(1));

    // Init moves back to the start but leaves the bytes in place, so the "ab" written above can
    // now be read.
    stream.Init(buffer, 4);
    uint8_t out[2] = {};
    // Goes in as the space in the output and comes back as the number of bytes read, or 0 on
    // failure. It has to be set again before the next call.
    uint32_t room = 1;
    EXPECT_FALSE(stream.ReadBytes(out, &room));  // 2 bytes do not fit a room of 1
    EXPECT_EQ(room, 0u);
    stream.Init(buffer, 4);
    room = 2;
    EXPECT_TRUE(stream.ReadBytes(out, &room));
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(Bytes(out, out + 2), ToBytes("ab"));

    // A null buffer counts as having no capacity, whatever length is passed with it.
    stream.Init(nullptr, 100);
    EXPECT_FALSE(stream.WriteU16(1));
    EXPECT_TRUE(stream.AtEnd());
}

}  // namespace
