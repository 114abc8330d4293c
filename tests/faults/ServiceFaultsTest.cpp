// A service that goes away and comes back, answers at and over the frame
// limit, or floods the policy channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/e2e/Harness.h"
#include "tests/faults/FaultSupport.h"

namespace e2e {
namespace {

using faults::Field;
using faults::LinesStartingWith;
using faults::WritePolicies;

TEST(ServiceFaults, KilledAndRestartedServiceUnderARunningLoop) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto first = StartService(
        root, {"--accept-any", "--policies", WritePolicies(root, "first.txt", "id=1\nend\n")});
    auto host =
        RunHost(root,
                {"register:h:1", "subpolicy-thread", "wait-policies:1:10000", "senddata:before",
                 "await-stdin", "senddata:during", "await-stdin", "wait-policies:2:15000",
                 "senddata:after", "state:5:1:2:after", "term", "join"},
                {}, false);
    ASSERT_FALSE(host->WaitForLine("senddata:before -> true").empty()) << host->Output();
    ASSERT_FALSE(first->WaitForLine("data: ").empty());
    faults::Kill(*first);

    // Accepted while nobody listens: the module holds it until the service is back.
    host->WriteStdin("go\n");
    ASSERT_FALSE(host->WaitForLine("senddata:during -> true").empty()) << host->Output();
    auto second = StartService(
        root, {"--accept-any", "--policies", WritePolicies(root, "second.txt", "id=2\nend\n")});
    host->WriteStdin("go\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output();

    // The subscriber reconnected and subscribed again by itself.
    EXPECT_FALSE(second->WaitForLine("subscribe: token=" + NameTokenHex("h")).empty())
        << second->Output();
    std::vector<std::string> policies = LinesStartingWith(*host, "policy ");
    ASSERT_EQ(policies.size(), 2u) << host->Output();
    EXPECT_EQ(policies[0].rfind("policy id=1 ", 0), 0u);
    EXPECT_EQ(policies[1].rfind("policy id=2 ", 0), 0u);
    EXPECT_TRUE(host->HasLine("wait-policies:2:15000 -> true"));
    EXPECT_TRUE(host->HasLine("senddata:after -> true"));
    EXPECT_TRUE(host->HasLine("state:5:1:2:after -> true"));
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));  // Term ended the loop

    ASSERT_FALSE(second->WaitForLine("policystate: ").empty()) << second->Output();
    std::vector<std::string> data;
    for (const std::string& line : LinesStartingWith(*second, "data: "))
        data.push_back(Field(line, "log"));
    EXPECT_EQ(data, (std::vector<std::string>{"\"during\"", "\"after\""})) << second->Output();
}

TEST(ServiceFaults, RegistrationReplyAtAndOverTheFrameLimit) {
    // "limit" answers with a sealed frame of exactly 32768 bytes, "oversize" with 32769.
    struct Case {
        const char* mode;
        const char* result;
    } cases[] = {{"limit", "true"}, {"oversize", "false"}};
    for (const Case& c : cases) {
        TempRoot root;
        root.InstallModule(StandinModulePath(), ModuleName());
        auto service = StartService(root, {"--accept-any", "--reply", c.mode});
        auto host = RunHost(root, {"register:h:1", "senddata:x", "term"});
        EXPECT_EQ(host->Wait(), 0) << c.mode << host->Output();
        EXPECT_TRUE(host->HasLine(std::string("register:h:1 -> ") + c.result))
            << c.mode << host->Output();
        EXPECT_TRUE(host->HasLine(std::string("senddata:x -> ") + c.result)) << c.mode;
        EXPECT_NE(service->WaitForLine("reply=" + std::string(c.mode)), "") << c.mode;
    }
}

// A frame over the limit (but under the bus's ceiling) is refused by the
// subscriber itself, on the same connection: the policies queued behind it
// are delivered, and the subscriber never had to connect again.
TEST(ServiceFaults, PolicyFramesAtAndOverTheFrameLimit) {
    TempRoot root;
    // Frame = 24 + plain; plain = 60 + "id"=1 (7 bytes) + "content"=n (11 + n bytes).
    const std::string limit(32768 - 24 - 60 - 7 - 11, 'L');
    const std::string over(limit.size() + 1, 'O');
    auto service = StartService(root);
    auto host =
        RunHost(root, {"register:h:1", "subpolicy-thread", "wait-policies:2:20000", "term", "join"},
                {}, false);
    const std::string subscribed = "subscribe: token=" + NameTokenHex("h");
    ASSERT_FALSE(service->WaitForLine(subscribed).empty()) << service->Output().substr(0, 2000);
    service->WriteStdin("publish\nid=1\ncontent=" + limit + "\nend\npublish\nid=2\ncontent=" +
                        over + "\nend\npublish\nid=3\ncontent=small\nend\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output().substr(0, 2000);
    std::vector<std::string> frames = LinesStartingWith(*service, "publish: ");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0].find("frame=32768 bytes"), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("frame=32769 bytes"), std::string::npos) << frames[1];
    std::vector<std::string> policies = LinesStartingWith(*host, "policy ");
    ASSERT_EQ(policies.size(), 2u) << host->Output().substr(0, 2000);
    EXPECT_EQ(policies[0].rfind("policy id=1 ", 0), 0u);
    EXPECT_NE(policies[0].find("content=\"" + limit + "\""), std::string::npos);
    EXPECT_EQ(policies[1].rfind("policy id=3 ", 0), 0u);
    EXPECT_EQ(LinesStartingWith(*service, subscribed).size(), 1u) << "connected again";
}

// A publication is a topic frame and one body frame. One of another shape (a
// topic alone, a third frame) is dropped whole, so the frames after it are
// still read as topic and body.
TEST(ServiceFaults, PublicationsOfTheWrongShapeAreDroppedWhole) {
    TempRoot root;
    auto service = StartService(
        root,
        {"--accept-any", "--policies",
         WritePolicies(root, "policies.txt",
                       "@frame=topiconly\nid=1\nend\nid=2\nend\n@frame=extraframe\nid=3\nend\n"
                       "id=4\nend\n")});
    auto host = RunHost(
        root, {"register:h:1", "subpolicy-thread", "wait-policies:3:15000", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> policies = LinesStartingWith(*host, "policy ");
    ASSERT_EQ(policies.size(), 3u) << host->Output();
    for (size_t i = 0; i < policies.size(); ++i)
        EXPECT_EQ(policies[i].rfind("policy id=" + std::to_string(i + 2) + " ", 0), 0u)
            << policies[i];
}

TEST(ServiceFaults, FloodedPolicyChannelDeliversAtMostOnePerSecond) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartService(root);
    auto host = RunHost(root,
                        {"register:h:1", "subpolicy-thread", "wait-policies:2:10000", "policy-gaps",
                         "senddata:meanwhile", "register:h:1", "term", "join"},
                        {}, false);
    ASSERT_FALSE(service->WaitForLine("subscribe: token=").empty()) << service->Output();
    constexpr int kFlood = 30;
    std::string burst;
    for (int i = 1; i <= kFlood; ++i) burst += "publish\nid=" + std::to_string(i) + "\nend\n";
    service->WriteStdin(burst);
    EXPECT_EQ(host->Wait(), 0) << host->Output();

    // One second of pause after each (the loop's own pause, shortened only
    // in the unit tests of tests/channels): in order, none skipped; the rest
    // are still queued when Term ends the loop.
    std::vector<std::string> policies = LinesStartingWith(*host, "policy ");
    ASSERT_GE(policies.size(), 2u) << host->Output();
    EXPECT_LE(policies.size(), 5u) << host->Output();
    std::vector<std::string> gaps = LinesStartingWith(*host, "policy-gaps ms=");
    ASSERT_EQ(gaps.size(), 1u) << host->Output();
    const std::string gapText = gaps[0].substr(std::string("policy-gaps ms=").size());
    ASSERT_FALSE(gapText.empty()) << host->Output();
    for (size_t at = 0; at < gapText.size();) {
        const size_t end = std::min(gapText.find(',', at), gapText.size());
        EXPECT_GE(std::stoi(gapText.substr(at, end - at)), 900) << gaps[0];
        at = end + 1;
    }
    for (size_t i = 0; i < policies.size(); ++i)
        EXPECT_EQ(policies[i].rfind("policy id=" + std::to_string(i + 1) + " ", 0), 0u)
            << policies[i];
    EXPECT_TRUE(host->HasLine("senddata:meanwhile -> true"));
    EXPECT_EQ(host->Lines().back(), "join -> true");
    int registered = 0;
    for (const std::string& line : host->Lines()) registered += line == "register:h:1 -> true";
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(LinesStartingWith(*service, "publish: ").size(), static_cast<size_t>(kFlood));
}

}  // namespace
}  // namespace e2e
