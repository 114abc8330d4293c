// Which port texts are ports, and that the channel context keeps every text
// exactly as it was given (the check belongs where a text becomes an endpoint).
#include <gtest/gtest.h>

#include "channels/CChannelContext.h"

namespace {

// Leading zeros are read as decimal by the bus, so "052520" is the port 52520.
TEST(PortText, OnlyDecimalOneTo65535IsAPortLeadingZerosAllowed) {
    struct Case {
        std::string text;
        bool port;
    } cases[] = {
        {"1", true},
        {"46000", true},
        {"65535", true},
        {"29410", true},
        {"", false},
        {"0", false},
        {"65536", false},
        {"94987", false},
        {"1e3", false},
        {"29410 ", false},
        {" 29410", false},
        {"+29410", false},
        {"-1", false},
        {"abc", false},
        {"0x50", false},
        {"029410", true},
        {"00001", true},
        {"052520", true},
        {"0000000000065535", true},
        {"000", false},
        {"065536", false},
        {"0000000000065536", false},
        {"0x1F", false},
        {"123456", false},
        {"4294967297", false},
        {"0;127.0.0.2:29550", false},
        {"127.0.0.1:29550", false},
        {"*", false},
        {std::string("294\0"
                     "10",
                     6),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChannelContext::IsValidPort(c.text), c.port) << '"' << c.text << '"';
}

TEST(PortText, ContextStoresWhatARegistrationReplyGaveAsItIs) {
    CChannelContext& context = CChannelContext::Instance();
    const std::string texts[] = {"0;127.0.0.2:29550", "94987", "29410 "};
    // None of the three would pass IsValidPort, yet the getters must return them unchanged.
    context.SetPolicyPort(texts[0]);
    context.SetDataPort(texts[1]);
    context.SetPolicyStatePort(texts[2]);
    EXPECT_EQ(context.GetPolicyPort(), texts[0]);
    EXPECT_EQ(context.GetDataPort(), texts[1]);
    EXPECT_EQ(context.GetPolicyStatePort(), texts[2]);
    // The context outlives this test, so the ports are emptied again; an empty port makes the
    // policy getters go back to the registry or the default.
    context.SetPolicyPort("");
    context.SetDataPort("");
    context.SetPolicyStatePort("");
}

}  // namespace
