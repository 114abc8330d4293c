// The soak: one host registers, subscribes and sends 100 000 numbered data
// records and 10 000 numbered policy state reports through the stand-in log
// module while the service publishes policies; the service counts what
// arrives per slot and checks the order. QORCLIENT_SOAK_DATA and
// QORCLIENT_SOAK_STATE change the counts (the thread sanitizer stage runs a
// smaller one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/e2e/Harness.h"
#include "tests/faults/FaultSupport.h"

namespace e2e {
namespace {

using faults::Field;
using faults::LinesStartingWith;

long CountFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

// The last tally line of one channel; empty when there is none yet.
std::string LastTally(Process& service, const std::string& channel, const std::string& identity) {
    std::string last;
    for (const std::string& line : LinesStartingWith(service, "tally: channel=" + channel + " "))
        if (Field(line, "identity") == identity) last = line;
    return last;
}

bool WaitForTally(Process& service, const std::string& channel, const std::string& identity,
                  long count) {
    const std::string wanted = " received=" + std::to_string(count) + " ";
    return !service
                .WaitForLine("tally: channel=" + channel + " identity=" + identity + wanted,
                             std::chrono::seconds(120))
                .empty();
}

TEST(Soak, EveryRecordAndReportArrivesInOrderWhilePoliciesArePublished) {
    const long dataCount = CountFromEnvironment("QORCLIENT_SOAK_DATA", 100000);
    const long stateCount = CountFromEnvironment("QORCLIENT_SOAK_STATE", 10000);
    ASSERT_EQ(dataCount % 10000, 0) << "the service reports every 10000 messages";
    ASSERT_EQ(stateCount % 10000, 0);
    constexpr int kPolicies = 5;

    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartService(root, {"--accept-any", "--quiet-data"});
    const std::string soak = "soak:" + std::to_string(dataCount) + ":" + std::to_string(stateCount);
    auto host = RunHost(root,
                        {"register:soak-host:1", "subpolicy-thread", soak, "await-stdin",
                         "wait-policies:" + std::to_string(kPolicies) + ":15000", "term", "join"},
                        {}, false);
    ASSERT_FALSE(service->WaitForLine("subscribe: token=").empty()) << host->Output();
    std::string policies;
    for (int i = 1; i <= kPolicies; ++i) policies += "publish\nid=" + std::to_string(i) + "\nend\n";
    service->WriteStdin(policies);

    std::string summary = host->WaitForLine("soak: ", std::chrono::seconds(180));
    ASSERT_FALSE(summary.empty()) << host->Output();
    EXPECT_EQ(Field(summary, "accepted"), std::to_string(dataCount)) << summary;
    EXPECT_EQ(summary.substr(summary.find("state ")),
              "state sent=" + std::to_string(stateCount) + " accepted=" +
                  std::to_string(stateCount) + " policies=" + Field(summary, "policies"))
        << summary;

    // Everything the module accepted reaches the service before the host tears down.
    const std::string dataIdentity = NameTokenHex("log");
    const std::string stateIdentity = NameTokenHex("policystate");
    EXPECT_TRUE(WaitForTally(*service, "data", dataIdentity, dataCount)) << service->Output();
    EXPECT_TRUE(WaitForTally(*service, "policystate", stateIdentity, stateCount));
    host->WriteStdin("go\n");
    EXPECT_EQ(host->Wait(std::chrono::seconds(60)), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("wait-policies:" + std::to_string(kPolicies) + ":15000 -> true"));

    // The final count, asked for once the host is gone: nothing more arrived
    // (no duplicates), nothing out of order.
    const std::string statePrefix = "tally: channel=policystate ";
    const size_t reportsBefore = LinesStartingWith(*service, statePrefix).size();
    service->WriteStdin("tally\n");
    for (int i = 0; i < 500 && LinesStartingWith(*service, statePrefix).size() == reportsBefore;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(LastTally(*service, "policystate", stateIdentity),
              "tally: channel=policystate identity=" + stateIdentity +
                  " received=" + std::to_string(stateCount) +
                  " order-breaks=0 last=" + std::to_string(stateCount - 1));
    std::string data = LastTally(*service, "data", dataIdentity);
    EXPECT_EQ(data, "tally: channel=data identity=" + dataIdentity +
                        " received=" + std::to_string(dataCount) +
                        " order-breaks=0 last=" + std::to_string(dataCount - 1));
    EXPECT_TRUE(LinesStartingWith(*service, "order: ").empty()) << service->Output();
    std::printf("soak figures: %s\n", summary.c_str());
}

}  // namespace
}  // namespace e2e
