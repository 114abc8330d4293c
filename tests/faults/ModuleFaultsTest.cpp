// A log module that blocks or binds nothing, and a main server that is
// missing or does not read its mailslot.
#include <gtest/gtest.h>

#include "platform/DatagramSocket.h"
#include "tests/e2e/Harness.h"
#include "tests/faults/FaultSupport.h"

namespace e2e {
namespace {

using faults::LinesStartingWith;

std::map<std::string, std::string> RecordTo(const TempRoot& root) {
    return {{"QORCLIENT_RECORD_FILE", root.Path() + "/calls.log"}};
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
}

// The library puts no bound of its own on a module call: the send waits for
// the module, on the caller's thread only, and then reports its result.
TEST(ModuleFaults, BlockingModuleHoldsOnlyTheSendingThread) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(
        root, {"--accept-any", "--policies", faults::WritePolicies(root, "p.txt", "id=4\nend\n")});
    std::map<std::string, std::string> env = RecordTo(root);
    env["QORCLIENT_RECORD_WRITE_DELAY_MS"] = "4000";
    auto host = RunHost(root,
                        {"register:h:1", "subpolicy-thread", "senddata:slow",
                         "wait-policies:1:10000", "term", "join"},
                        env);
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> lines = host->Lines();
    const size_t policy = IndexOf(lines, "policy id=4 ");
    const size_t send = IndexOf(lines, "senddata:slow -> true");
    ASSERT_LT(policy, lines.size()) << host->Output();
    ASSERT_LT(send, lines.size()) << host->Output();
    EXPECT_LT(policy, send) << "the loop delivered while the send was blocked\n" << host->Output();
    EXPECT_NE(ReadFile(root.Path() + "/calls.log").find("ipcdata_write length=71 slot=1"),
              std::string::npos);
}

TEST(ModuleFaults, ModuleWithoutEntryPointsLoadsAndEverySendIsFalse) {
    TempRoot root;
    DebugCapture debugger(root);
    root.InstallModule(QOR_BARE_MODULE_PATH, ModuleName());
    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "senddata:a", "senddataw:b", "state:1:1:1:t", "term",
                               "register:h:1"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true"));
    EXPECT_TRUE(host->HasLine("senddata:a -> false"));
    EXPECT_TRUE(host->HasLine("senddataw:b -> false"));
    EXPECT_TRUE(host->HasLine("state:1:1:1:t -> false"));
    EXPECT_TRUE(host->HasLine("term -> false"));
    std::vector<std::string> lines = debugger.Drain();
    std::vector<std::string> writes;
    for (const std::string& line : lines)
        if (line.rfind("IpcLogAdapter", 0) == 0) writes.push_back(line);
    EXPECT_EQ(writes, std::vector<std::string>(3, "IpcLogAdapter this->_pfn_ipclog_writes nul "));
    EXPECT_TRUE(LinesStartingWith(*service, "data: ").empty());
}

TEST(ModuleFaults, MissingMainServerCostsOnlyTheReport) {
    TempRoot root;
    DebugCapture debugger(root);
    root.InstallModule(StandinModulePath(), ModuleName());  // unsigned: the check reports
    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "senddata:a", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("senddata:a -> true"));  // loaded whatever the check said
    std::vector<std::string> lines = debugger.Drain();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "SendMsgInfo CreateFile error.2");
    EXPECT_FALSE(service->WaitForLine("data: ").empty());
}

// A main server that owns its mailslot but never reads it: the report waits
// for room a bounded time, is then lost, and the host goes on.
TEST(ModuleFaults, MainServerThatDoesNotReadDelaysTheFirstCallABoundedTime) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    const std::string slotPath = root.Path() + "/run/qorclient/mailslot/QorBus_MainServer";
    platform::DatagramSocket mailslot = platform::DatagramSocket::Bind(slotPath);
    ASSERT_TRUE(mailslot.IsOpen());
    platform::DatagramSocket filler = platform::DatagramSocket::Connect(slotPath);
    ASSERT_TRUE(filler.IsOpen());
    const std::string stuffing(512, 's');
    int queued = 0;
    while (filler.Send(stuffing.data(), stuffing.size())) ++queued;
    ASSERT_GT(queued, 0);

    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "senddata:a", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true"));
    EXPECT_TRUE(host->HasLine("senddata:a -> true"));

    // Only the stuffing is in the queue: the report gave up.
    char buffer[65536];
    int drained = 0;
    for (long got; (got = mailslot.Receive(buffer, sizeof(buffer), 200)) >= 0;) {
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), stuffing);
        ++drained;
    }
    EXPECT_EQ(drained, queued);
}

}  // namespace
}  // namespace e2e
