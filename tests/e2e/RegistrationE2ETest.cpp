// Registration through the exports against the stand-in service.
#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

std::string Port(TempRoot& root, const char* channel) {
    return std::to_string(root.ports[channel]);
}

TEST(Registration, AcceptedHostLearnsPortsAndToken) {
    TempRoot root;
    // senddata goes through the log module, so a module has to be installed for the data to reach
    // the service.
    root.InstallModule(StandinModulePath(), ModuleName());
    // This port is drawn apart from the registry's Data port, so the port in the data line shows
    // where the client got it.
    int offeredData = FreePort();
    auto service = StartService(
        root, {"--accept", "host-a", "--offer-data-port", std::to_string(offeredData)});
    auto host = RunHost(root, {"register:host-a:1.0", "senddata:learnt", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:host-a:1.0 -> true")) << host->Output();
    EXPECT_TRUE(host->HasLine("Received : "));
    std::string line = service->WaitForLine("register: id=");
    EXPECT_NE(line.find("id=\"host-a\" version=\"1.0\" keys=ID,Version token=" +
                        NameTokenHex("host-a") + " verdict=accept"),
              std::string::npos)
        << line;
    // The data port came from the reply, not from the registry.
    std::string data = service->WaitForLine("data: ");
    EXPECT_NE(data.find("port=" + std::to_string(offeredData) + " "), std::string::npos) << data;
}

TEST(Registration, ResultZeroAfterAnAcceptClearsTheFlag) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartService(root, {"--accept", "good"});
    // The order matters: "good" sets the flag, the refusal of "bad" clears it, and senddata then
    // shows that the earlier accept no longer counts.
    auto host = RunHost(root, {"register:good:1", "register:bad:1", "senddata:x", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:good:1 -> true"));
    EXPECT_TRUE(host->HasLine("register:bad:1 -> false"));
    EXPECT_TRUE(host->HasLine("senddata:x -> false"));  // not registered any more
}

TEST(Registration, UndecodableReplyAfterAnAcceptKeepsTheFlagAndEarlierPorts) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    int offeredData = FreePort();
    auto service =
        StartService(root, {"--accept-any", "--offer-data-port", std::to_string(offeredData)});
    // The first sleep is the window in which the test switches the service to garbage replies.
    auto host = RunHost(
        root, {"register:h:1", "sleep:1500", "register:h:1", "senddata:after", "term"}, {}, false);
    ASSERT_FALSE(service->WaitForLine("verdict=accept").empty());
    service->WriteStdin("reply garbage\n");
    // The service echoes the command once it has read it. Without this wait the second register
    // could still get a normal reply.
    ASSERT_FALSE(service->WaitForLine("command: reply garbage").empty());
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    // Both registers print the same text, so HasLine could not tell them apart; the results are
    // collected in order instead.
    std::vector<std::string> results;
    for (const std::string& line : host->Lines())
        if (line.find(" -> ") != std::string::npos) results.push_back(line);
    ASSERT_EQ(results.size(), 4u) << host->Output();
    EXPECT_EQ(results[0], "register:h:1 -> true");
    // The second call returns true although its reply could not be decoded, because the
    // registration from the first call still stands.
    EXPECT_EQ(results[1], "register:h:1 -> true");
    EXPECT_EQ(results[2], "senddata:after -> true");
    std::string data = service->WaitForLine("data: ");
    EXPECT_NE(data.find("port=" + std::to_string(offeredData) + " "), std::string::npos) << data;
}

TEST(Registration, ReplyWithoutSendDataFallsBackToTheRegistryDataPort) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    int offeredData = FreePort();
    // The service is given a data port but leaves the SendData key out of its reply, so the host
    // cannot learn the offered port.
    auto service = StartService(root, {"--accept-any", "--omit", "SendData", "--offer-data-port",
                                       std::to_string(offeredData)});
    auto host = RunHost(root, {"register:h:1", "senddata:fallback", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::string data = service->WaitForLine("data: ");
    // With nothing learnt, the client uses the Data port from the registry.
    EXPECT_NE(data.find("port=" + Port(root, "Data") + " "), std::string::npos) << data;
}

TEST(Registration, IdentifiersDifferingInCaseGiveOneHostToken) {
    TempRoot root;
    auto service = StartService(root);
    auto host =
        RunHost(root, {"register:Host-A:1", "subpolicy-thread", "sleep:500", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::string subscribed = service->WaitForLine("subscribe: token=");
    // The host registered as "Host-A", yet the token it subscribes with is the one for "host-a".
    EXPECT_NE(subscribed.find(NameTokenHex("host-a")), std::string::npos) << subscribed;
    // The helper must fold case too, or the check above would hold for one spelling only.
    EXPECT_EQ(NameTokenHex("Host-A"), NameTokenHex("host-a"));
}

TEST(Registration, EmptyIdentifierAndVersionStillSendBothKeys) {
    TempRoot root;
    auto service = StartService(root);
    // Nothing stands between or after the colons, so both the identifier and the version are empty
    // strings.
    auto host = RunHost(root, {"register::", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::string line = service->WaitForLine("register: id=");
    EXPECT_NE(line.find("id=\"\" version=\"\" keys=ID,Version"), std::string::npos) << line;
}

TEST(Registration, RegisterPortIsReadOncePerClient) {
    TempRoot root;
    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "sleep:800", "register:h:1", "term"}, {}, false);
    ASSERT_FALSE(service->WaitForLine("verdict=accept").empty());
    // A client that read the registry again would send its second register to this port, and the
    // service would not see it.
    root.WriteRegistry({{"Register", std::to_string(FreePort())}});  // nobody there
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    int accepted = 0;
    for (const std::string& line : service->Lines())
        accepted += line.find("verdict=accept") != std::string::npos;
    // Counting on the service's side proves that both requests reached the original port; the
    // host's two result lines would look alike.
    EXPECT_EQ(accepted, 2);
}

TEST(Registration, SilentServiceTimesOutAndALaterRegisterSucceeds) {
    TempRoot root;
    auto service = StartService(root, {"--accept-any", "--reply", "silent"});
    auto host = RunHost(root, {"register:h:1", "sleep:1000", "register:h:1", "term"}, {}, false);
    // The limit has to be longer than the client's own wait for a reply, since the false line is
    // printed only after that has run out.
    ASSERT_FALSE(host->WaitForLine("register:h:1 -> false", std::chrono::seconds(15)).empty())
        << host->Output();
    // The service is switched back after the first result is known, so the failure and the success
    // belong to different calls of one client.
    service->WriteStdin("reply normal\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << host->Output();
}

TEST(Registration, ServiceThatIsDownGivesFalseThenWorksOnceStarted) {
    TempRoot root;
    auto host = RunHost(root, {"register:h:1", "await-stdin", "register:h:1", "term"}, {}, false);
    ASSERT_FALSE(host->WaitForLine("register:h:1 -> false", std::chrono::seconds(15)).empty());
    // The second call once the service listens, however long it took to start.
    auto service = StartService(root);
    host->WriteStdin("go\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << host->Output();
}

TEST(Registration, BadRepliesNeverRegister) {
    // The service accepts any host in each mode, so a false result comes from the form of the
    // reply and not from a refusal. The host must also exit with 0 after each of them.
    for (const char* mode : {"garbage", "wrongkey", "oversize"}) {
        TempRoot root;
        auto service = StartService(root, {"--accept-any", "--reply", mode});
        auto host = RunHost(root, {"register:h:1", "term"});
        EXPECT_EQ(host->Wait(), 0) << mode << host->Output();
        EXPECT_TRUE(host->HasLine("register:h:1 -> false")) << mode << host->Output();
    }
}

}  // namespace
}  // namespace e2e
