/*
 * Checks how the time of a signature is found in DER bytes and turned into local time.
 * FindDerElement is tested directly with small byte tables and one whole token. GetTimeStampTime
 * and GetSigningTime get signer information that is built in memory, encoded by Der() and decoded
 * again, so the attribute order they see is the encoded one, not the order of the Add calls. The
 * fixture class holds a time zone eight hours east of UTC, on which the expected times depend.
 * GetTimeStampTime returns true even when it finds no time, so its tests recognise that outcome by
 * an output that kept its initial value; GetSigningTime returns false instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/trust/DerBuilder.h"
#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/TrustFixture.h"
#include "trust/TimeStamp.h"
#include "verifier/Oids.h"

namespace {

using der::Bytes;
using platform::SystemTime;

using verifier::kCounterSignatureOid;
using verifier::kNestedSignatureOid;
using verifier::kSigningTimeOid;
using verifier::kTimeStampTokenOid;

// ---------------------------------------------------------------- FindDerElement

struct DerCase {
    // Shown through SCOPED_TRACE, so a failing row can be told from the others.
    const char* name;
    Bytes area;
    // The bare tag number to look for: 4 is OCTET STRING, 24 is GeneralizedTime. It is compared
    // without the class bits, so 4 also matches the byte 0x84.
    uint32_t wanted;
    bool found;
    // Counts from the start of the area to the first content byte, past tag and length. In {02 01
    // 07 04 01 AA} the INTEGER takes 3 bytes and the next header 2, which gives 5. Rows with found
    // == false hold 0 here and in length, and neither is compared.
    uint32_t offset;
    uint32_t length;
};

// Appends `count` filler bytes to a header, for contents too long to write out. {0x04, 0x80} with
// 128 of them is a 130-byte area that just holds its content; with 127 the content ends one byte
// too late.
Bytes WithFiller(Bytes head, std::size_t count) {
    head.insert(head.end(), count, 0x5A);
    return head;
}

// Each row isolates one rule of the walk: constructed kinds are entered, known primitives are
// skipped whole, and a kind it does not know ends it. In "deeply nested" four containers and the
// wanted element have two header bytes each, hence offset 10. In the row with leading zeros, 0x89
// announces nine length bytes, so the empty content starts at 2 + 9 = 11, which is exactly the end
// of the area.
std::vector<DerCase> DerCases() {
    return {
        {"primitive at the start", {0x04, 0x02, 0xAA, 0xBB}, 4, true, 2, 2},
        {"empty area", {}, 4, false, 0, 0},
        {"one byte left", {0x04}, 4, false, 0, 0},
        {"length byte 0x80 counts as 128", WithFiller({0x04, 0x80}, 128), 4, true, 2, 128},
        {"length 0x80 with fewer than 128 bytes", WithFiller({0x04, 0x80}, 127), 4, false, 0, 0},
        {"long form length", {0x04, 0x81, 0x03, 1, 2, 3}, 4, true, 3, 3},
        {"long form with leading zero bytes",
         {0x04, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         4,
         true,
         11,
         0},
        {"long form length bytes past the end", {0x04, 0x82, 0x01}, 4, false, 0, 0},
        {"long form content past the end", {0x04, 0x81, 0x05, 0xAA}, 4, false, 0, 0},
        {"huge long form length", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, 4, false, 0, 0},
        {"short form content past the end", {0x04, 0x05, 0xAA}, 4, false, 0, 0},
        {"other primitive skipped", {0x02, 0x01, 0x07, 0x04, 0x01, 0xAA}, 4, true, 5, 1},
        {"NULL skipped", {0x05, 0x00, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"NULL with a length", {0x05, 0x01, 0x00, 0x04, 0x01, 0xAA}, 4, false, 0, 0},
        {"OBJECT IDENTIFIER skipped", {0x06, 0x02, 0x2A, 0x03, 0x04, 0x01, 0xAA}, 4, true, 6, 1},
        {"OBJECT IDENTIFIER past the end", {0x06, 0x05, 0x2A}, 4, false, 0, 0},
        {"unknown kind", {0x07, 0x01, 0x00, 0x04, 0x01, 0xAA}, 4, false, 0, 0},
        {"high tag number form", {0x1F, 0x01, 0x00, 0x04, 0x01, 0xAA}, 4, false, 0, 0},
        {"inside SEQUENCE", {0x30, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside SET", {0x31, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside context 0", {0xA0, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside context 1", {0xA1, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside context 3", {0xA3, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside context 4", {0xA4, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"inside context 2 (two bytes skipped)", {0xA2, 0x03, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        // Skipping two bytes lands on the third length byte, read as BIT STRING.
        {"context 2 with long form length", {0xA2, 0x81, 0x03, 0x04, 0x01, 0xAA}, 4, false, 0, 0},
        {"deeply nested",
         {0x30, 0x09, 0x31, 0x07, 0xA0, 0x05, 0x30, 0x03, 0x18, 0x01, 0x41},
         24,
         true,
         10,
         1},
        {"entered length larger than the area", {0x30, 0x7F, 0x04, 0x01, 0xAA}, 4, true, 4, 1},
        {"entered long form bytes missing", {0x30, 0x84, 0x00}, 4, false, 0, 0},
        {"entered long form", {0x30, 0x81, 0x03, 0x04, 0x01, 0xAA}, 4, true, 5, 1},
        {"primitive never entered", {0x04, 0x03, 0x18, 0x01, 0x41}, 24, false, 0, 0},
        {"found after a primitive holding one",
         {0x04, 0x03, 0x18, 0x01, 0x41, 0x18, 0x01, 0x42},
         24,
         true,
         7,
         1},
        {"class bits ignored", {0x84, 0x01, 0xAA}, 4, true, 2, 1},
        {"wanted constructed kind is entered, not found",
         {0x30, 0x03, 0x02, 0x01, 0x00},
         48,
         false,
         0,
         0},
        {"no match before the end", {0x02, 0x01, 0x00, 0x05, 0x00}, 4, false, 0, 0},
    };
}

TEST(FindDerElementTest, WalksTheCases) {
    for (const DerCase& c : DerCases()) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the area's size, so that ASan sees any read past it.
        std::vector<uint8_t> area(c.area);
        // A start value that no row expects, so a walk that returns true without setting its
        // outputs fails the comparison.
        uint32_t offset = 0xFFFF;
        uint32_t length = 0xFFFF;
        // data() of an empty vector may or may not be null; passing nullptr explicitly makes the
        // "empty area" row the same on every library.
        const bool found = FindDerElement(c.wanted, area.empty() ? nullptr : area.data(),
                                          static_cast<uint32_t>(area.size()), &offset, &length);
        EXPECT_EQ(found, c.found);
        // Both flags are needed: after a mismatch the offsets would only add noise, and for an
        // element not found the table says nothing about the outputs.
        if (c.found && found) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(FindDerElementTest, FindsTheTimeInsideTheTokenContent) {
    const Bytes token = der::TimeStampToken("20230102030405Z");
    uint32_t offset = 0;
    uint32_t length = 0;
    // ASSERT rather than EXPECT, because the offset and length found here bound the second walk
    // below.
    ASSERT_TRUE(
        FindDerElement(4, token.data(), static_cast<uint32_t>(token.size()), &offset, &length));
    // The whole-token walk never enters the OCTET STRING, so it finds no time...
    uint32_t ignored = 0;
    EXPECT_FALSE(
        FindDerElement(24, token.data(), static_cast<uint32_t>(token.size()), &ignored, &ignored));
    // ...which the walk over its content does.
    uint32_t textOffset = 0;
    uint32_t textLength = 0;
    // The second walk gets a pointer into the token, so its offset is relative to the OCTET
    // STRING's content. Both offsets must be added to get back to a position in the token.
    ASSERT_TRUE(FindDerElement(24, token.data() + offset, length, &textOffset, &textLength));
    EXPECT_EQ(std::string(token.begin() + offset + textOffset,
                          token.begin() + offset + textOffset + textLength),
              "20230102030405Z");
}

// ---------------------------------------------------------------- GetTimeStampTime

class TimeStampTest : public testing::Test {
protected:
    // Throws instead of using ASSERT, which works only in functions returning void. gtest reports
    // the exception as a failure of the running test.
    static verifier::SignerInfo Decode(const Bytes& der) {
        std::optional<verifier::SignerInfo> signer = verifier::SignerInfo::FromDer(der);
        if (!signer) throw std::runtime_error("signer info does not decode");
        return std::move(*signer);
    }

    // Fills the fields as given and converts nothing: callers pass the time already moved to
    // UTC+8. The weekday is not computed either, so it must fit the date; Monday is 1 and Thursday
    // 4.
    static SystemTime Local(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                            uint16_t minute, uint16_t second, uint16_t ms, uint16_t weekday) {
        SystemTime time;
        time.year = year;
        time.month = month;
        time.day = day;
        time.hour = hour;
        time.minute = minute;
        time.second = second;
        time.milliseconds = ms;
        time.dayOfWeek = weekday;
        return time;
    }

    // Starts from a default SystemTime and expects true in either case, so a result equal to
    // SystemTime() means that no time was found. A test that must tell "untouched" from "reset to
    // the default" cannot use this helper.
    static SystemTime TimeOf(const Bytes& signerDer) {
        SystemTime time;
        EXPECT_TRUE(GetTimeStampTime(Decode(signerDer), &time));
        return time;
    }

    // A counter-signature whose signer says it signed at `utcTime` (UTCTime text).
    static Bytes CounterSignature(const std::string& utcTime) {
        trust_fixture::SignerInfoBuilder counter;
        counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {der::UtcTime(utcTime)}));
        // The attribute's value is the counter-signer's complete SignerInfo, with the signing time
        // among its own authenticated attributes.
        return der::Attribute(kCounterSignatureOid, {counter.Der()});
    }

    // Lists the attribute identifiers as they stand after encoding and decoding. Tests that depend
    // on the order check it with this first, since Der() sorts the attributes.
    static std::vector<std::string> UnauthenticatedOrder(const Bytes& signerDer) {
        std::vector<std::string> oids;
        for (const auto& attribute : Decode(signerDer).UnauthenticatedAttributes()) {
            oids.push_back(attribute.oid);
        }
        return oids;
    }

    // gtest creates a new fixture object for each test, so the zone is in place before the body
    // runs and held until it ends.
    trust_fixture::ScopedTimeZone zone_{trust_fixture::kTestTimeZone};
};

TEST_F(TimeStampTest, NoUnauthenticatedAttributesLeavesZeros) {
    trust_fixture::SignerInfoBuilder signer;
    EXPECT_EQ(TimeOf(signer.Der()), SystemTime());
}

TEST_F(TimeStampTest, TokenTimeBecomesLocalTime) {
    struct Case {
        const char* text;
        SystemTime expected;
    };
    // The third row crosses midnight and the new year: 20:00 plus eight hours is 04:00 on
    // 2024-01-01. In the last row .5 is half a second, so 500 milliseconds and not 5.
    const Case cases[] = {
        // 2023-01-02 was a Monday; eight hours east of UTC.
        {"20230102030405.678Z", Local(2023, 1, 2, 11, 4, 5, 678, 1)},
        {"20230102030405Z", Local(2023, 1, 2, 11, 4, 5, 0, 1)},
        {"20231231200000Z", Local(2024, 1, 1, 4, 0, 0, 0, 1)},
        // A leap day (a Thursday), and a fraction of one digit.
        {"20240229120000.5Z", Local(2024, 2, 29, 20, 0, 0, 500, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        trust_fixture::SignerInfoBuilder signer;
        signer.AddUnauthenticated(
            der::Attribute(kTimeStampTokenOid, {der::TimeStampToken(c.text)}));
        EXPECT_EQ(TimeOf(signer.Der()), c.expected);
    }
}

// Checking each field against a fixed range would not be enough: 20230230 and 20230229 have a
// possible month and day number, but 2023 has no such dates. Second 60 is refused as well.
TEST_F(TimeStampTest, TextsThatMakeNoValidTimeGiveNone) {
    // A genTime must be DER: seconds, UTC (Z), a fraction without trailing
    // zeros; a month or day of 0, or a number out of range, is no time at all.
    for (const char* text :
         {"2023", "202301", "20231301000000Z", "20230230000000Z", "20230102250000Z",
          "-0010102030405Z", "garbage", "20230102030405+0800", "20230102030405-0100",
          "20230102030405", "202301020304Z", "20230102030405.Z", "20230102030405.670Z",
          "20230102030405,678Z", "2023010203040Z5", "20230229000000Z", "20230102030460Z",
          "20230102036005Z", "20230132000000Z"}) {
        SCOPED_TRACE(text);
        trust_fixture::SignerInfoBuilder signer;
        signer.AddUnauthenticated(der::Attribute(kTimeStampTokenOid, {der::TimeStampToken(text)}));
        EXPECT_EQ(TimeOf(signer.Der()), SystemTime());
    }
}

TEST_F(TimeStampTest, LongTimeTextIsNoTime) {
    // Digits past the milliseconds are a longer fraction: still DER while it
    // ends in Z, no time without it.
    const std::string valid = "20230102030405.678";
    // The totals count the text without its Z. The prefix has 18 characters, so 255 means 237
    // added nines, and the Z brings that text to 256. The sizes lie on both sides of 256 and well
    // beyond it.
    for (std::size_t total : {255u, 256u, 300u, 1000u}) {
        SCOPED_TRACE(total);
        const std::string digits = valid + std::string(total - valid.size(), '9');
        for (bool zulu : {true, false}) {
            trust_fixture::SignerInfoBuilder signer;
            signer.AddUnauthenticated(der::Attribute(
                kTimeStampTokenOid, {der::TimeStampToken(zulu ? digits + "Z" : digits)}));
            // The digits .678999... still give 678 milliseconds: the fraction is cut, not rounded
            // up to 679.
            EXPECT_EQ(TimeOf(signer.Der()),
                      zulu ? Local(2023, 1, 2, 11, 4, 5, 678, 1) : SystemTime());
        }
    }
}

TEST_F(TimeStampTest, TimeIsTheSignedGenTimeNotOneInTheUnsignedParts) {
    // The digest algorithms of the token's SignedData are covered by no
    // signature: an OCTET STRING there, with a time in it, comes before the
    // TSTInfo in the encoding.
    const Bytes hidden = der::Sequence({der::Oid(verifier::kSha256Oid),
                                        der::OctetString(der::GeneralizedTime("19991231235959Z"))});
    // The 0 below is the padding, passed only to reach the parameter for the extra digest
    // algorithm. Taking the first OCTET STRING of this token would yield the 1999 time.
    trust_fixture::SignerInfoBuilder signer;
    signer.AddUnauthenticated(
        der::Attribute(kTimeStampTokenOid, {der::TimeStampToken("20230102030405Z", 0, hidden)}));
    EXPECT_EQ(TimeOf(signer.Der()), Local(2023, 1, 2, 11, 4, 5, 0, 1));
}

TEST_F(TimeStampTest, CounterSignatureTimeBecomesLocalTime) {
    trust_fixture::SignerInfoBuilder signer;
    // The two-digit year 21 stands for 2021, and midnight UTC becomes 08:00 in the test zone.
    signer.AddUnauthenticated(CounterSignature("210601000000Z"));
    // 2021-06-01 was a Tuesday.
    EXPECT_EQ(TimeOf(signer.Der()), Local(2021, 6, 1, 8, 0, 0, 0, 2));
}

TEST_F(TimeStampTest, LaterAttributeWins) {
    // Attributes are kept in their DER order, shorter encodings first: a small
    // token sorts before the counter-signature, a padded one after it.
    struct Case {
        std::size_t padding;
        bool tokenLast;
    };
    // The token is added first in both rows; only its padding moves it behind the
    // counter-signature.
    for (const Case& c : {Case{0, false}, Case{2000, true}}) {
        SCOPED_TRACE(c.padding);
        trust_fixture::SignerInfoBuilder signer;
        signer.AddUnauthenticated(der::Attribute(
            kTimeStampTokenOid, {der::TimeStampToken("20230102030405Z", c.padding)}));
        signer.AddUnauthenticated(CounterSignature("210601000000Z"));
        const Bytes encoded = signer.Der();
        const std::vector<std::string> order = UnauthenticatedOrder(encoded);
        // Confirms the order before the time is judged. If a change in encoded sizes swapped the
        // attributes, the test would stop here instead of blaming GetTimeStampTime.
        ASSERT_EQ(order.size(), 2u);
        ASSERT_EQ(order.back(), c.tokenLast ? kTimeStampTokenOid : kCounterSignatureOid);
        const SystemTime expected =
            c.tokenLast ? Local(2023, 1, 2, 11, 4, 5, 0, 1) : Local(2021, 6, 1, 8, 0, 0, 0, 2);
        EXPECT_EQ(TimeOf(encoded), expected);
    }
}

TEST_F(TimeStampTest, TokenFoundAfterANestedSignatureAttribute) {
    trust_fixture::SignerInfoBuilder signer;
    signer.AddUnauthenticated(
        der::Attribute(kNestedSignatureOid, {der::Sequence({der::Integer(1)})}));
    signer.AddUnauthenticated(
        der::Attribute(kTimeStampTokenOid, {der::TimeStampToken("20230102030405Z")}));
    const Bytes encoded = signer.Der();
    // The nested signature must really come first, or the test would not show that the search goes
    // on past an attribute of another kind.
    ASSERT_EQ(UnauthenticatedOrder(encoded).front(), kNestedSignatureOid);
    EXPECT_EQ(TimeOf(encoded), Local(2023, 1, 2, 11, 4, 5, 0, 1));
}

// Each row is put alone into a signer, so no other attribute can supply a time. TimeOf also
// expects true, which means that an unusable attribute counts as "no time" and not as an error.
TEST_F(TimeStampTest, UnusableAttributesGiveNoTime) {
    const Bytes time = der::GeneralizedTime("20230102030405Z");
    const Bytes cases[] = {
        // No OCTET STRING before the time.
        der::Attribute(kTimeStampTokenOid, {der::Sequence({time})}),
        // No time inside the OCTET STRING.
        der::Attribute(kTimeStampTokenOid, {der::Sequence({der::OctetString(der::Integer(5))})}),
        // A malformed element ends the walk before the time.
        der::Attribute(kTimeStampTokenOid,
                       {der::Sequence({der::Tlv(0x07, {0}), der::OctetString(time)})}),
        // Only the first value of the attribute is read.
        der::Attribute(kTimeStampTokenOid,
                       {der::Integer(1), der::TimeStampToken("20230102030405Z")}),
        // A counter-signature that does not decode.
        der::Attribute(kCounterSignatureOid, {der::Sequence({der::Integer(1)})}),
        // A counter-signer without a signing time.
        [] {
            // Nothing is added to this builder, so the counter-signature decodes but has no
            // signing time to offer.
            trust_fixture::SignerInfoBuilder counter;
            return der::Attribute(kCounterSignatureOid, {counter.Der()});
        }(),
        // The token identifier under another attribute is not a time stamp.
        der::Attribute("1.2.3.4", {der::TimeStampToken("20230102030405Z")}),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names; the index, counted from 0, identifies the failing one.
        SCOPED_TRACE(i);
        trust_fixture::SignerInfoBuilder signer;
        signer.AddUnauthenticated(cases[i]);
        EXPECT_EQ(TimeOf(signer.Der()), SystemTime());
    }
}

TEST_F(TimeStampTest, TimeLeftAsPassedWhenNothingIsFound) {
    trust_fixture::SignerInfoBuilder signer;
    signer.AddUnauthenticated(der::Attribute("1.2.3.4", {der::Integer(1)}));
    // A start value other than the default shows that the output is not written at all, which
    // TimeOf could not tell from a reset to the default.
    SystemTime time = Local(1999, 9, 9, 9, 9, 9, 9, 4);
    EXPECT_TRUE(GetTimeStampTime(Decode(signer.Der()), &time));
    EXPECT_EQ(time, Local(1999, 9, 9, 9, 9, 9, 9, 4));
}

// ---------------------------------------------------------------- GetSigningTime

TEST_F(TimeStampTest, FirstSigningTimeIsUsed) {
    // Here the first attribute decides, while among a signer's unauthenticated time stamps the
    // later one wins. Both values have the same length, so sorting by content also puts 2021 ahead
    // of 2023.
    trust_fixture::SignerInfoBuilder counter;
    counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {der::UtcTime("210601000000Z")}));
    counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {der::UtcTime("230101000000Z")}));
    verifier::SignerInfo decoded = Decode(counter.Der());
    // Signed attributes keep the order in which they were encoded.
    ASSERT_EQ(decoded.AuthenticatedAttributes().front().values.front(),
              der::UtcTime("210601000000Z"));
    SystemTime time;
    ASSERT_TRUE(GetSigningTime(decoded, &time));
    EXPECT_EQ(time, Local(2021, 6, 1, 8, 0, 0, 0, 2));
}

TEST_F(TimeStampTest, UndecodableFirstSigningTimeStopsTheSearch) {
    trust_fixture::SignerInfoBuilder counter;
    counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {der::Integer(7)}));
    // This usable time must not be reached. The INTEGER makes the shorter attribute, so it sorts
    // ahead, and the assertion below confirms that.
    counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {der::UtcTime("210601000000Z")}));
    verifier::SignerInfo decoded = Decode(counter.Der());
    ASSERT_EQ(decoded.AuthenticatedAttributes().front().values.front(), der::Integer(7));
    SystemTime time = Local(1999, 9, 9, 9, 9, 9, 9, 4);
    EXPECT_FALSE(GetSigningTime(decoded, &time));
    // A failed search must leave the caller's time alone, even though an attribute with the right
    // identifier was found.
    EXPECT_EQ(time, Local(1999, 9, 9, 9, 9, 9, 9, 4));
}

TEST_F(TimeStampTest, SigningTimeForms) {
    struct Case {
        Bytes value;
        bool found;
    };
    // UTCTime and GeneralizedTime name the same instant here, so one expected value serves both.
    // "2106" breaks off after the month and is refused.
    const Case cases[] = {
        {der::UtcTime("210601000000Z"), true},
        {der::GeneralizedTime("20210601000000Z"), true},
        {der::UtcTime("2106"), false},
    };
    for (const Case& c : cases) {
        trust_fixture::SignerInfoBuilder counter;
        counter.AddAuthenticated(der::Attribute(kSigningTimeOid, {c.value}));
        SystemTime time;
        EXPECT_EQ(GetSigningTime(Decode(counter.Der()), &time), c.found);
        EXPECT_EQ(time, c.found ? Local(2021, 6, 1, 8, 0, 0, 0, 2) : SystemTime());
    }
    // Without a signing-time attribute the result is false too, so a caller cannot tell a missing
    // time from an undecodable one by the return value.
    trust_fixture::SignerInfoBuilder none;
    SystemTime untouched;
    EXPECT_FALSE(GetSigningTime(Decode(none.Der()), &untouched));
}

}  // namespace
