/*
 * Builds messages byte by byte and checks what the decoders CUnSerializeRegister and
 * CUnSerializePolicy keep from them. A message is a 60-byte head and a body of key and value
 * items, each with a 16-bit length in front. Pair and Concat make the body, Message adds the head,
 * and WithLengthField can then make the head's length disagree with the real byte count that
 * Decode passes. A decoder keeps its head and fields between calls, so some tests decode twice
 * with one object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoding/CUnSerializePolicy.h"
#include "encoding/CUnSerializeRegister.h"
#include "tests/encoding/EncodingTestSupport.h"

namespace {

// A message with a version-1 header whose length field covers `body`.
Bytes Message(const Bytes& body, uint32_t version = 1, uint32_t result = 0) {
    IpcHead head;
    head.version = version;
    head.type = 2;
    head.flag = 1;
    head.result = result;
    // The field counts the head as well: the 67 bytes of FullReply give 127.
    head.length = static_cast<uint32_t>(kHeadSize + body.size());
    Bytes message(kHeadSize + body.size());
    std::memcpy(message.data(), &head, kHeadSize);
    std::copy(body.begin(), body.end(), message.begin() + kHeadSize);
    return message;
}

Bytes WithLengthField(Bytes message, uint32_t length) {
    // The length sits at byte 20 of the head. Only this copy changes, and its real size stays the
    // same.
    std::memcpy(message.data() + 20, &length, sizeof(length));
    return message;
}

bool Decode(CUnSerialize& decoder, const Bytes& message) {
    return decoder.UnSerialize(message.data(), static_cast<uint32_t>(message.size()));
}

// The pairs come in another order than the members of Ports, so a decoder that went by position
// would be caught.
Bytes FullReply() {
    return Concat({Pair("ReportPolicyState", "46050"), Pair("SendData", "46075"),
                   Pair("SubscribePolicy", "46025")});
}

struct Ports {
    std::string policy, data, state;
    bool operator==(const Ports& o) const {
        return policy == o.policy && data == o.data && state == o.state;
    }
};
Ports PortsOf(const CUnSerializeRegister& decoder) {
    return {decoder.GetSubscribePolicy(), decoder.GetSendData(), decoder.GetReportPolicyState()};
}
std::ostream& operator<<(std::ostream& os, const Ports& p) {
    return os << "{" << p.policy << "," << p.data << "," << p.state << "}";
}

TEST(CUnSerializeRegister, FullReplyFillsEveryPortAndTheHeadCarriesTheVerdict) {
    CUnSerializeRegister decoder;
    ASSERT_TRUE(Decode(decoder, Message(FullReply(), 1, 1)));
    EXPECT_EQ(PortsOf(decoder), (Ports{"46025", "46075", "46050"}));
    IpcHead head;
    decoder.GetHead(&head);
    EXPECT_EQ(head.result, 1u);
    EXPECT_EQ(head.length, kHeadSize + FullReply().size());
}

struct ReplyCase {
    const char* name;
    Bytes message;
    bool decodes;
    Ports after;  // fields after decoding, starting from a decoded full reply
};

// A refused message leaves the earlier fields alone, and so does one without a body, which
// succeeds. Once a first pair has been read, all three fields are replaced, and those the message
// does not name become empty.
std::vector<ReplyCase> ReplyCases() {
    const Ports full{"46025", "46075", "46050"};
    const Bytes twoPairs = Concat({Pair("SubscribePolicy", "1"), Pair("SendData", "2")});
    // The last three bytes are the whole value item of SendData: two length bytes and the "2".
    // That pair is dropped, while SubscribePolicy keeps its "1".
    const Bytes cutInSecond(twoPairs.begin(), twoPairs.end() - 3);
    const Bytes headerOnly = Message({});
    const Bytes shortHeader(headerOnly.begin(), headerOnly.end() - 1);
    // As a signed number 0xFFFFFFFF is -1, which would pass for a length below 60 and succeed; it
    // has to be refused. In the unreadable pair the value announces 0x9000 = 36864 bytes and none
    // follow.
    return {
        {"header only", Message({}), true, full},
        {"length field below 60", WithLengthField(Message({}), 12), true, full},
        {"version 2", Message(FullReply(), 2), false, full},
        {"version 0", Message(FullReply(), 0), false, full},
        {"only SubscribePolicy",
         Message(Pair("SubscribePolicy", "46025")),
         true,
         {"46025", "", ""}},
        {"cut in the second pair", Message(cutInSecond), true, {"1", "", ""}},
        {"length field beyond the bytes",
         WithLengthField(Message(FullReply()), kHeadSize + FullReply().size() + 1), false, full},
        {"length field that reads negative as signed",
         WithLengthField(Message(FullReply()), 0xFFFFFFFFu), false, full},
        {"bytes beyond the length field are ignored",
         Concat({Message(Pair("SendData", "7")), Pair("SubscribePolicy", "9")}),
         true,
         {"", "7", ""}},
        {"first pair unreadable", Message(Concat({Item("SendData"), LengthField(0x9000)})), false,
         full},
        {"empty value", Message(Pair("SendData", "")), true, {"", "", ""}},
        {"unknown keys only", Message(Pair("Other", "1")), true, {"", "", ""}},
        {"fewer than 60 bytes", shortHeader, false, full},
    };
}

TEST(CUnSerializeRegister, TableOfReplies) {
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.name);
        CUnSerializeRegister decoder;
        // Decoding a full reply first makes kept fields distinguishable from cleared ones.
        ASSERT_TRUE(Decode(decoder, Message(FullReply())));
        EXPECT_EQ(Decode(decoder, c.message), c.decodes);
        EXPECT_EQ(PortsOf(decoder), c.after);
    }
}

TEST(CUnSerializeRegister, HeadIsKeptFromEveryMessageOfSixtyBytes) {
    CUnSerializeRegister decoder;
    Bytes message = Message({});
    message[24] = 0x77;  // something to recognise in the spare bytes
    ASSERT_TRUE(Decode(decoder, message));
    IpcHead head;
    decoder.GetHead(&head);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&head), reinterpret_cast<uint8_t*>(&head) + 60),
              message);

    // Refused for its version, yet its head replaces the earlier one, so a caller can still read
    // the version and result.
    EXPECT_FALSE(Decode(decoder, Message(FullReply(), 2, 5)));
    decoder.GetHead(&head);
    EXPECT_EQ(head.version, 2u);
    EXPECT_EQ(head.result, 5u);
}

TEST(CUnSerializeRegister, NullBufferFails) {
    CUnSerializeRegister decoder;
    // The length is above 60, so a check for short messages alone would not stop this call.
    EXPECT_FALSE(decoder.UnSerialize(nullptr, 100));
    decoder.GetHead(nullptr);  // harmless
}

using Getter = std::function<std::string(const CUnSerializePolicy&)>;
struct PolicyKey {
    const char* key;
    Getter get;
};

// The capitals matter: isEncrypted, Encryptedtype and Compressedtype have one, iscompressed has
// none.
std::vector<PolicyKey> PolicyKeys() {
    return {
        {"content", &CUnSerializePolicy::GetContent},
        {"contentversion", &CUnSerializePolicy::GetContentVersion},
        {"id", &CUnSerializePolicy::GetId},
        {"version", &CUnSerializePolicy::GetVersion},
        {"module", &CUnSerializePolicy::GetModule},
        {"runcycle", &CUnSerializePolicy::GetRunCycle},
        {"runaccount", &CUnSerializePolicy::GetRunAccount},
        {"moduleswitch", &CUnSerializePolicy::GetModuleSwitch},
        {"isupload", &CUnSerializePolicy::GetIsUpload},
        {"uploadcycle", &CUnSerializePolicy::GetUploadCycle},
        {"isEncrypted", &CUnSerializePolicy::GetIsEncrypted},
        {"Encryptedtype", &CUnSerializePolicy::GetEncryptedType},
        {"iscompressed", &CUnSerializePolicy::GetIsCompressed},
        {"Compressedtype", &CUnSerializePolicy::GetCompressedType},
        {"deadline", &CUnSerializePolicy::GetDeadline},
        {"note", &CUnSerializePolicy::GetNote},
        {"state", &CUnSerializePolicy::GetState},
    };
}

TEST(CUnSerializePolicy, EveryKeyReachesItsGetterAsBytes) {
    // A key missing from the table goes first, to show that decoding passes over it and reaches
    // the rest.
    Bytes body = Pair("description", "not delivered");
    for (const PolicyKey& k : PolicyKeys()) {
        // Values are copied verbatim: a zero byte and high bytes included.
        const std::string value = std::string("v-") + k.key + std::string("\0\xFF", 2);
        // Each value contains its own key, so a getter wired to the wrong field fails.
        body = Concat({body, Pair(k.key, value)});
    }
    CUnSerializePolicy decoder;
    ASSERT_TRUE(Decode(decoder, Message(body)));
    for (const PolicyKey& k : PolicyKeys())
        EXPECT_EQ(k.get(decoder), std::string("v-") + k.key + std::string("\0\xFF", 2)) << k.key;
}

TEST(CUnSerializePolicy, KeysMatchExactlyIncludingCase) {
    // These differ from the keys in PolicyKeys only in case. They count as unknown, so decoding
    // succeeds and the fields stay empty.
    const Bytes body = Concat({Pair("encryptedtype", "aes"), Pair("compressedtype", "zip"),
                               Pair("IsEncrypted", "1"), Pair("ID", "5")});
    CUnSerializePolicy decoder;
    ASSERT_TRUE(Decode(decoder, Message(body)));
    EXPECT_EQ(decoder.GetEncryptedType(), "");
    EXPECT_EQ(decoder.GetCompressedType(), "");
    EXPECT_EQ(decoder.GetIsEncrypted(), "");
    EXPECT_EQ(decoder.GetId(), "");
}

TEST(CUnSerializePolicy, RepeatedIdKeepsTheFirstAndStopsReading) {
    // The second id ends the reading without failing the message: note, before it, is kept, and
    // state, after it, is not reached.
    const Bytes body = Concat({Pair("content", "c"), Pair("id", "1"), Pair("note", "n"),
                               Pair("id", "2"), Pair("state", "3")});
    CUnSerializePolicy decoder;
    ASSERT_TRUE(Decode(decoder, Message(body)));
    EXPECT_EQ(decoder.GetContent(), "c");
    EXPECT_EQ(decoder.GetId(), "1");
    EXPECT_EQ(decoder.GetNote(), "n");
    EXPECT_EQ(decoder.GetState(), "");
}

TEST(CUnSerializePolicy, EachResolveReplacesEveryField) {
    CUnSerializePolicy decoder;
    ASSERT_TRUE(Decode(decoder, Message(Concat({Pair("id", "1"), Pair("note", "first")}))));
    ASSERT_TRUE(Decode(decoder, Message(Pair("id", "2"))));
    EXPECT_EQ(decoder.GetId(), "2");
    EXPECT_EQ(decoder.GetNote(), "");
}

}  // namespace
