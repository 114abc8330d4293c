// Hosts that call the exports as the rules forbid or do not foresee: two
// first SubPolicy calls at once, a bad C callback object, fork() after
// Register, exports from a signal handler inside an export. The built
// library in the scriptable host, against the stand-in service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/faults/FaultSupport.h"

namespace e2e {
namespace {

using faults::LinesStartingWith;

std::unique_ptr<Process> StartPublishingService(TempRoot& root) {
    return StartService(root, {"--accept-any", "--policies",
                               faults::WritePolicies(root, "policies.txt", "id=4\nend\n")});
}

// In each cycle two threads make the first SubPolicy of a fresh load at one
// moment: one subscriber is made and loops, the other call returns false at
// once (a loop runs), and Term ends the loop.
void RunSubPolicyPairs(int cycles) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartService(root);
    std::vector<std::string> commands;
    for (int i = 1; i <= cycles; ++i)
        for (const std::string& command :
             {std::string("register:h:1"), std::string("subpolicy-pair"),
              "wait-pair-returned:" + std::to_string(2 * i - 1) + ":5000", std::string("term"),
              std::string("join"), std::string("unload"), std::string("reload")})
            commands.push_back(command);
    auto host = RunHost(root, commands, {}, false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(30 + cycles)), 0) << host->Output();
    for (int i = 1; i <= cycles; ++i) {
        const std::string waited = "wait-pair-returned:" + std::to_string(2 * i - 1) + ":5000";
        EXPECT_TRUE(host->HasLine(waited + " -> true")) << waited << "\n" << host->Output();
    }
    EXPECT_EQ(LinesStartingWith(*host, "subpolicy-pair (returned) -> false").size(),
              static_cast<size_t>(2 * cycles));
    EXPECT_EQ(LinesStartingWith(*host, "term -> false").size(), static_cast<size_t>(cycles));
}

TEST(CallerFaults, TwoFirstSubPolicyCallsAtOnceMakeOneSubscriber) { RunSubPolicyPairs(1); }

TEST(CallerFaults, FortyCyclesOfTwoFirstSubPolicyCallsAtOnce) { RunSubPolicyPairs(40); }

// A C object without a table, or with a null OnPolicy, is refused before it
// is stored: the loop made afterwards delivers to the host's good object.
TEST(CallerFaults, CallbackObjectWithoutOnPolicyIsRefused) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartPublishingService(root);
    auto host = RunHost(root,
                        {"register:h:1", "subpolicy-bad:null-table", "subpolicy-bad:null-entry",
                         "subpolicy-thread", "wait-policies:1:10000", "term", "join"},
                        {}, false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(20)), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("subpolicy-bad:null-table -> false")) << host->Output();
    EXPECT_TRUE(host->HasLine("subpolicy-bad:null-entry -> false")) << host->Output();
    EXPECT_TRUE(host->HasLine("wait-policies:1:10000 -> true")) << host->Output();
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
}

// fork() once the library is in use: in the child every export is false at
// once and none hangs; the parent goes on as before.
void RunForks(const std::vector<std::string>& forks) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartPublishingService(root);
    std::vector<std::string> commands = {"register:h:1", "subpolicy-thread", "wait-entered:1:10000",
                                         "senddata:before"};
    commands.insert(commands.end(), forks.begin(), forks.end());
    for (const char* last : {"senddata:after", "term-thread", "fork-exports:5", "join", "term"})
        commands.push_back(last);
    auto host = RunHost(root, commands, {}, false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(60)), 0) << host->Output();
    for (const std::string& command : forks)
        EXPECT_TRUE(host->HasLine(command + " -> true")) << command << "\n" << host->Output();
    EXPECT_TRUE(host->HasLine("fork-exports:5 -> true")) << host->Output();
    EXPECT_TRUE(host->HasLine("senddata:before -> true"));
    EXPECT_TRUE(host->HasLine("senddata:after -> true")) << host->Output();
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
}

TEST(CallerFaults, ExportsInAChildForkedAfterRegisterAreFalseAtOnce) {
    RunForks({"fork-exports:1"});
}

TEST(CallerFaults, ManyForksWhileTheLibraryWorksAndWhileTermRuns) {
    RunForks({"fork-exports:20", "senddata:between", "fork-exports:20"});
}

// A signal handler that interrupts Register (the service never answers) and
// calls an export: each call is false at once, Term's among them, and the
// library keeps working; a Term afterwards ends it as usual.
void RunSignalledExports(int signals) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    auto service = StartService(root, {"--accept-any", "--reply", "silent"});
    auto host = RunHost(
        root, {"signal-exports:" + std::to_string(signals), "term", "senddata:late"}, {}, false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(30)), 0) << host->Output();
    const std::vector<std::string> result = LinesStartingWith(*host, "signal-exports calls=");
    ASSERT_EQ(result.size(), 1u) << host->Output();
    EXPECT_EQ(faults::Field(result[0], "calls"), std::to_string(signals));
    EXPECT_EQ(faults::Field(result[0], "true"), "0") << result[0];
    // Refused at once: a call that went in would wait up to 3 s for the service.
    EXPECT_LT(std::stol(faults::Field(result[0], "slowest-ms")), 1000) << result[0];
    EXPECT_TRUE(host->HasLine("term -> false"));
    EXPECT_TRUE(host->HasLine("senddata:late -> false"));
}

TEST(CallerFaults, ExportFromASignalHandlerInsideRegisterIsFalseAtOnce) { RunSignalledExports(1); }

TEST(CallerFaults, SixtyExportsFromSignalHandlersInsideRegister) { RunSignalledExports(60); }

}  // namespace
}  // namespace e2e
