// Values longer than a 16-bit length field: the export fails and nothing of
// that call reaches the log module or the service; the next call works.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

std::vector<std::string> Records(const TempRoot& root) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(root.Path() + "/calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The messages handed to the module, as "slot=<n> <hex>", in order.
std::vector<std::string> Writes(const TempRoot& root) {
    std::vector<std::string> writes;
    for (const std::string& line : Records(root)) {
        if (line.rfind("ipcdata_write ", 0) != 0) continue;
        const size_t slot = line.find(" slot=");
        const size_t head = line.find(" head=");
        writes.push_back(line.substr(slot + 1, head - slot - 1) + " " + line.substr(head + 6));
    }
    return writes;
}

std::string Written(int slot, const std::string& message) {
    return "slot=" + std::to_string(slot) + " " + ToHex(message);
}

// The host's results in order ("true" / "false"), Term's left out; the
// commands are too long to print.
std::vector<std::string> Results(Process& host) {
    std::vector<std::string> results;
    for (const std::string& line : host.Lines()) {
        const size_t at = line.rfind(" -> ");
        if (at != std::string::npos && line.rfind("term", 0) != 0)
            results.push_back(line.substr(at + 4));
    }
    return results;
}

size_t CountLines(Process& process, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : process.Lines()) count += line.rfind(prefix, 0) == 0;
    return count;
}

class OversizeValue : public ::testing::Test {
protected:
    void SetUp() override {
        root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
        service = StartService(root);
    }
    std::unique_ptr<Process> Host(const std::vector<std::string>& commands) {
        auto host =
            RunHost(root, commands, {{"QORCLIENT_RECORD_FILE", root.Path() + "/calls.log"}});
        EXPECT_EQ(host->Wait(), 0) << host->Output().substr(0, 2000);
        return host;
    }
    TempRoot root;
    std::unique_ptr<Process> service;
};

TEST_F(OversizeValue, SendDataFailsAndWritesNothing) {
    const std::string tooLong(65536, 'a');
    auto host =
        Host({"register:h:1", "senddata:" + tooLong, "senddata:" + std::string(70000, 'a'),
              "senddata:after", "senddata-fill:70000:100", "senddata-fill:70000:65536", "term"});
    EXPECT_EQ(Results(*host),
              (std::vector<std::string>{"true", "false", "false", "true", "true", "false"}));
    // A text ends at its first zero byte: 70000 bytes with a zero at 100 carry 100.
    EXPECT_EQ(Writes(root), (std::vector<std::string>{
                                Written(1, PlainMessage(4, Pair("log", "after"))),
                                Written(1, PlainMessage(4, Pair("log", std::string(100, 'a'))))}));
}

TEST_F(OversizeValue, SendPolicyStateFailsAndWritesNothing) {
    auto host = Host({"register:h:1", "state:1:2:3:t", "state:4:5:6:" + std::string(65536, '0'),
                      "state:7:8:9:" + std::string(70000, '0'), "state:1:2:3:later", "term"});
    EXPECT_EQ(Results(*host), (std::vector<std::string>{"true", "true", "false", "false", "true"}));
    auto report = [](const std::string& time) {
        return PlainMessage(
            3, Pair("id", "1") + Pair("state", "3") + Pair("time", time) + Pair("version", "2"));
    };
    EXPECT_EQ(Writes(root),
              (std::vector<std::string>{Written(0, report("t")), Written(0, report("later"))}));
}

TEST_F(OversizeValue, RegisterSendsNoRequestAndKeepsTheRegistration) {
    const std::string tooLong(65536, 'h');
    auto host = Host({"register:" + tooLong + ":1", "register:h:1", "register:" + tooLong + ":1",
                      "senddata:still", "register:h:2", "term"});
    // Refused calls are false; the acceptance before them still stands.
    EXPECT_EQ(Results(*host), (std::vector<std::string>{"false", "true", "false", "true", "true"}));
    EXPECT_EQ(CountLines(*host, "Received : "), 2u);
    ASSERT_FALSE(service->WaitForLine("version=\"2\"").empty()) << service->Output();
    EXPECT_EQ(CountLines(*service, "register: "), 2u) << service->Output().substr(0, 2000);
    EXPECT_EQ(Writes(root),
              (std::vector<std::string>{Written(1, PlainMessage(4, Pair("log", "still")))}));
}

}  // namespace
}  // namespace e2e
