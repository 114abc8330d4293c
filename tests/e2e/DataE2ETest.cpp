// Data records and policy state reports through the log module, checked byte
// for byte where the service receives them.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

// Only lines that begin with the prefix count, in the order they were logged, so tests can index
// them by send order.
std::vector<std::string> ServiceLines(Process& service, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : service.Lines())
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Builds the expected wide record: a fixed 8200 bytes, with 9 in byte 0, the text's byte length in
// bytes 4 to 7, low byte first, and UTF-16 units from byte 8. For "héllo" the length is 10, stored
// as 0A 00 00 00, and é lands in bytes 10 and 11 as E9 00. The text may have at most 4096 units,
// which fill the blob exactly; the rest stays zero.
std::string BlobOf(const std::u16string& text) {
    std::string blob(8200, '\0');
    blob[0] = 9;
    uint32_t length = static_cast<uint32_t>(text.size() * 2);
    for (int i = 0; i < 4; ++i) blob[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    for (size_t i = 0; i < text.size(); ++i) {
        blob[8 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        blob[9 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return blob;
}

// Waits until the service has logged `count` lines starting with `prefix`.
std::vector<std::string> WaitForLines(Process& service, const std::string& prefix, size_t count) {
    // Polls for about ten seconds. On a time-out the lines found so far are returned, so the
    // caller's size check reports the shortfall. More lines than asked for are returned too.
    for (int i = 0; i < 500; ++i) {
        std::vector<std::string> lines = ServiceLines(service, prefix);
        if (lines.size() >= count) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ServiceLines(service, prefix);
}

class Data : public ::testing::Test {
protected:
    void SetUp() override {
        root.InstallModule(StandinModulePath(), ModuleName());
        // The hex option makes the service log the raw message, which LoggedHex needs for the byte
        // comparisons.
        service = StartService(root, {"--accept-any", "--hex"});
    }
    // Runs the commands after a registration and returns the host.
    std::unique_ptr<Process> Host(std::vector<std::string> commands) {
        // Registration goes first because sends before it fail. The host has exited by the time
        // this returns, but the service may still be logging, so tests wait for its lines
        // separately.
        commands.insert(commands.begin(), "register:h:1");
        commands.push_back("term");
        auto host = RunHost(root, commands);
        EXPECT_EQ(host->Wait(), 0) << host->Output();
        return host;
    }
    TempRoot root;
    std::unique_ptr<Process> service;
};

TEST_F(Data, NarrowRecordArrivesByteForByteCutAtAZero) {
    // The second record is 61 62 00 63, of which only "ab" arrives. The third starts with the
    // zero, so it is cut to an empty text and is still sent.
    auto host = Host({"senddata:hello", "senddata-hex:61620063", "senddata-raw:0"});
    EXPECT_TRUE(host->HasLine("senddata:hello -> true"));
    EXPECT_TRUE(host->HasLine("senddata-raw:0 -> true"));
    std::vector<std::string> lines = WaitForLines(*service, "data: ", 3);
    ASSERT_EQ(lines.size(), 3u) << service->Output();
    // The identity is the token of the channel name "log", not of the host name "h" used to
    // register.
    EXPECT_NE(lines[0].find("identity=" + NameTokenHex("log") + " kind=4"), std::string::npos);
    EXPECT_EQ(NameTokenHex("log"), "22da0100");
    EXPECT_EQ(LoggedHex(lines[0]), ToHex(PlainMessage(4, Pair("log", "hello"))));
    EXPECT_EQ(LoggedHex(lines[1]), ToHex(PlainMessage(4, Pair("log", "ab"))));
    EXPECT_EQ(LoggedHex(lines[2]), ToHex(PlainMessage(4, Pair("log", ""))));
}

TEST_F(Data, WideRecordIsAnUtf16Blob) {
    std::u16string full(4096, u'\0');
    for (size_t u = 0; u < full.size(); ++u) full[u] = static_cast<char16_t>(0x4E00 + u % 64);
    // 4096 units are the most a record can hold. With one more the send returns false and nothing
    // goes out, so the service sees two records from three commands.
    auto host = Host({"senddataw:h\xC3\xA9llo", "senddataw-units:4096", "senddataw-units:4097"});
    EXPECT_TRUE(host->HasLine("senddataw-units:4096 -> true"));
    EXPECT_TRUE(host->HasLine("senddataw-units:4097 -> false"));
    std::vector<std::string> lines = WaitForLines(*service, "data: ", 2);
    ASSERT_EQ(lines.size(), 2u) << service->Output();
    // The blob always travels at full size: 8200 bytes plus 67 around it make 8267, although the
    // text takes only 10. The plain "hello" record has the same 67 extra bytes, giving 72.
    EXPECT_NE(lines[0].find("kind=5 length=8267 log=blob(type=9,length=10):\"h\\xc3\\xa9llo\""),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(LoggedHex(lines[0]), ToHex(PlainMessage(5, Pair("log", BlobOf(u"h\u00e9llo")))));
    EXPECT_EQ(LoggedHex(lines[1]), ToHex(PlainMessage(5, Pair("log", BlobOf(full)))));
}

TEST_F(Data, PolicyStateTextsAndSlot) {
    // The command gives id, version, state and time, while the message carries id, state, time and
    // version. Time comes last in the command, so its own colon stays part of the text. The lowest
    // 32-bit state must keep its sign, and an empty time is still sent as a pair.
    auto host = Host({"state:-1:0:-2147483648:2026-12-22 10:00", "state:7:3:1:"});
    std::vector<std::string> lines = WaitForLines(*service, "policystate: ", 2);
    ASSERT_EQ(lines.size(), 2u) << service->Output();
    EXPECT_NE(lines[0].find("identity=" + NameTokenHex("policystate") + " kind=3"),
              std::string::npos);
    EXPECT_EQ(LoggedHex(lines[0]),
              ToHex(PlainMessage(3, Pair("id", "-1") + Pair("state", "-2147483648") +
                                        Pair("time", "2026-12-22 10:00") + Pair("version", "0"))));
    EXPECT_EQ(LoggedHex(lines[1]),
              ToHex(PlainMessage(3, Pair("id", "7") + Pair("state", "1") + Pair("time", "") +
                                        Pair("version", "3"))));
}

TEST_F(Data, SlotsOpenOnTheFirstSendAfterRegistration) {
    // Calls RunHost directly because the fixture's helper would register before the first send.
    auto host = RunHost(root, {"senddata:early", "register:h:1", "senddata:late", "term"});
    EXPECT_TRUE(host->HasLine("senddata:early -> false"));
    EXPECT_TRUE(host->HasLine("senddata:late -> true"));
    // Waiting for the later record first makes the count meaningful: the early one was dropped,
    // not queued for sending after registration.
    ASSERT_FALSE(service->WaitForLine("\"late\"").empty());
    EXPECT_EQ(ServiceLines(*service, "data: ").size(), 1u);
}

// The per-message hex dump is asked for; a plain service logs the decoded
// message only.
TEST(DataLog, HexDumpOnlyWhenAsked) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    // Started without the hex option that the fixture passes, so the same send can be checked for
    // the absence of the dump.
    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "senddata:hello", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> lines = WaitForLines(*service, "data: ", 1);
    ASSERT_EQ(lines.size(), 1u) << service->Output();
    EXPECT_NE(lines[0].find(" kind=4 length=72 log=\"hello\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("hex="), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace e2e
