// Ports, endpoints and name tokens of the channel context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "channels/CChannelContext.h"
#include "tests/e2e/Harness.h"

namespace {

std::string Hex(const std::string& bytes) { return e2e::ToHex(bytes); }

class ChannelContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        ResetPorts();
    }
    void TearDown() override {
        ResetPorts();
        unsetenv("QORCLIENT_SYSTEM_ROOT");
    }
    void ResetPorts() {
        CChannelContext& context = CChannelContext::Instance();
        context.SetPolicyPort("");
        context.SetDataPort("");
        context.SetPolicyStatePort("");
    }
    void WriteHive(const std::string& values) {
        e2e::WriteFile(root.Path() + "/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg",
                       "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n" +
                           values);
    }
    e2e::TempRoot root;
};

TEST_F(ChannelContextTest, WithoutTheKeyEveryChannelTakesItsDefault) {
    ::unlink((root.Path() + "/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg").c_str());
    CChannelContext& context = CChannelContext::Instance();
    EXPECT_EQ(CChannelContext::GetChannelPort("Register"), "46000");
    EXPECT_EQ(context.GetPolicyPort(), "46025");
    EXPECT_EQ(context.GetPolicyStatePort(), "46050");
    EXPECT_EQ(context.GetDataPort(), "");  // the data sender applies its own default
}

TEST_F(ChannelContextTest, RegistryValuesAndTheirFailures) {
    WriteHive(
        "\"Register\"=\"47001\"\n\"Policy\"=\"\"\n\"PolicyState\"=dword:0000b3b0\n"
        "\"Data\"=hex(2):34,00,37,00,30,00,30,00,34,00,00,00\n");
    struct Case {
        const char* valueName;
        const char* expected;
    } cases[] = {
        {"Register", "47001"},     // a text value overrides the default
        {"register", "47001"},     // the registry ignores case...
        {"Policy", "46025"},       // an empty text is missing
        {"PolicyState", "46050"},  // a number is not a text: missing
        {"Data", "47004"},         // an expand string is a text
        {"Missing", ""},           // no value, no default
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChannelContext::GetChannelPort(c.valueName), c.expected) << c.valueName;
}

TEST_F(ChannelContextTest, GetterCachesTheFirstReadUntilAReplyEmptiesIt) {
    WriteHive("\"Policy\"=\"47010\"\n");
    CChannelContext& context = CChannelContext::Instance();
    EXPECT_EQ(context.GetPolicyPort(), "47010");
    WriteHive("\"Policy\"=\"47011\"\n");
    EXPECT_EQ(context.GetPolicyPort(), "47010");  // cached
    context.SetPolicyPort("47020");               // learnt from a reply
    EXPECT_EQ(context.GetPolicyPort(), "47020");
    context.SetPolicyPort("");                    // a reply without the port
    EXPECT_EQ(context.GetPolicyPort(), "47011");  // the registry is read again
}

TEST(ChannelNames, EndpointsAndNameTokens) {
    EXPECT_EQ(CChannelContext::MakeEndpoint("46000"), "tcp://127.0.0.1:46000");
    EXPECT_EQ(CChannelContext::MakeEndpoint(""), "tcp://127.0.0.1:");
    struct Case {
        std::string name;
        const char* hex;
    } cases[] = {
        {"log", "22da0100"},
        {"LOG", "22da0100"},
        {"", "00000000"},
        {"a", "61000000"},
        {"\x80", "80ffffff"},                   // a high byte counts as negative
        {std::string("a\x80", 2), "010c0000"},  // 97*33 - 128
        {std::string("a\0b", 3), "039d0100"},   // zeros take part: (97*33+0)*33+98
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(CChannelContext::MakeNameToken(c.name)), c.hex) << c.name;
}

}  // namespace
