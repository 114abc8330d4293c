// Binding the log module: which file, the check before loading, the entry
// points, the size limit, the unload order and the debugger lines.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <utility>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

// Each test installs a module under a chosen file name, runs a host process through a list of
// commands and checks what came of it. RecordTo names the file that a recording module writes to
// and Records reads the same path back as lines, so the two must agree on calls.log. The tests
// about a missing or unloadable file have no such log and go by the host's result lines or the
// captured debugger lines. Records stand in call order, so most checks go by index and need a size
// check first.
std::vector<std::string> Records(const TempRoot& root) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(root.Path() + "/calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// RunHost takes this map as its environment argument. A test may add entries before passing it on,
// as ModuleErrorsAreFalse does.
std::map<std::string, std::string> RecordTo(const TempRoot& root) {
    return {{"QORCLIENT_RECORD_FILE", root.Path() + "/calls.log"}};
}

// On a 64-bit system a 64-bit host takes "ipclogx64.dll"; a 32-bit host runs
// under the compatibility layer there and takes "ipclog.dll". The host driver
// and the library have the word size of this test.
TEST(LogModule, ModuleFileFollowsTheWordSize) {
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    // The pointer size cannot tell a 32-bit host on a 64-bit kernel from one on a 32-bit kernel,
    // so the names below are expected only where uname reports x86_64.
    if (std::string(system.machine) != "x86_64") GTEST_SKIP() << "not an x86-64 kernel";
    const bool is32 = sizeof(void*) == 4;
    const std::string expected = is32 ? "ipclog.dll" : "ipclogx64.dll";
    const std::string other = is32 ? "ipclogx64.dll" : "ipclog.dll";
    EXPECT_EQ(ModuleName(), expected);
    // Each name gets its own root, so just one of the two files is present per run. The second
    // round shows that the host does not fall back to the other name.
    for (const auto& [installed, loads] : {std::pair{expected, true}, std::pair{other, false}}) {
        TempRoot root;
        root.InstallModule(QOR_RECORDING_FULL_PATH, installed);
        auto host = RunHost(root, {"term"}, RecordTo(root));
        EXPECT_EQ(host->Wait(), 0) << host->Output();
        std::vector<std::string> records = Records(root);
        // The empty check comes first because front() on an empty vector is undefined; no records
        // at all counts as not loaded.
        EXPECT_EQ(!records.empty() && records.front() == "loaded", loads) << installed;
    }
}

TEST(LogModule, StartsSlotsWithEndpointAndIdentityAndUnloadsInOrder) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(root);
    auto host =
        RunHost(root, {"register:h:1", "senddata:a", "senddataw:b", "state:1:2:3:t", "term"},
                RecordTo(root));
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> records = Records(root);
    std::string dataEndpoint = "tcp://127.0.0.1:" + std::to_string(root.ports["Data"]);
    std::string stateEndpoint = "tcp://127.0.0.1:" + std::to_string(root.ports["PolicyState"]);
    // The ten are the load, a start and two writes for slot 1, a start and one write for slot 0,
    // and four closing lines. The check is an ASSERT because the lines below index up to the end.
    ASSERT_EQ(records.size(), 10u) << ReadFile(root.Path() + "/calls.log");
    EXPECT_EQ(records[0], "loaded");
    // The start for slot 1 appears once, before its first write; the second data send reuses the
    // slot. The identity is printed in hex, so its 8 digits are the 4 bytes of identityLength.
    EXPECT_EQ(records[1], "ipcdata_start endpoint=" + dataEndpoint +
                              " endpointLength=" + std::to_string(dataEndpoint.size()) +
                              " identity=22da0100 identityLength=4 slot=1");
    // A one-letter value gives 60 + 2 + 3 + 2 + 1 = 68 bytes. The space after the slot number
    // keeps slot=1 from matching slot=10.
    EXPECT_EQ(records[2].rfind("ipcdata_write length=68 slot=1 ", 0), 0u) << records[2];
    // senddataw also carries one letter, yet the message is 8267 bytes long, so its length does
    // not follow the text.
    EXPECT_EQ(records[3].rfind("ipcdata_write length=8267 slot=1 ", 0), 0u) << records[3];
    // Slot 0 starts with the first state report, after the data writes, and connects to the
    // PolicyState port under an identity made from a name.
    EXPECT_EQ(records[4].rfind("ipcdata_start endpoint=" + stateEndpoint, 0), 0u) << records[4];
    EXPECT_NE(records[4].find(" identity=" + NameTokenHex("policystate") + " "), std::string::npos);
    EXPECT_NE(records[4].find(" slot=0"), std::string::npos);
    EXPECT_EQ(records[5].rfind("ipcdata_write length=", 0), 0u);
    EXPECT_NE(records[5].find(" slot=0 "), std::string::npos);
    // Both slots must be closed before the module is unloaded, since its code cannot be called
    // afterwards. Slot 1, which was started first, is also closed first.
    EXPECT_EQ(std::vector<std::string>(records.begin() + 6, records.end()),
              (std::vector<std::string>{"ipclog_close", "ipcdata_close slot=1",
                                        "ipcdata_close slot=0", "unloaded"}));
}

TEST(LogModule, MessageOf32768BytesIsHandedOverAnd32769IsNot) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(root);
    // 60 header + 2 + 3 ("log") + 2 + value bytes
    std::string fits(32768 - 67, 'x'), tooLong(32769 - 67, 'x');
    // The values are 32701 and 32702 bytes long, which makes messages of 32768 and 32769 bytes:
    // the last length that passes and the first that does not.
    auto host = RunHost(root, {"register:h:1", "senddata:" + fits, "senddata:" + tooLong, "term"},
                        RecordTo(root));
    EXPECT_EQ(host->Wait(), 0);
    int writes = 0;
    for (const std::string& record : Records(root))
        if (record.rfind("ipcdata_write", 0) == 0) {
            ++writes;
            EXPECT_EQ(record.rfind("ipcdata_write length=32768 slot=1", 0), 0u) << record;
        }
    // The loop above checks nothing if there are no write records, so the count proves that the
    // fitting message arrived and the longer one did not.
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(host->HasLine("senddata:" + fits + " -> true"));
    EXPECT_TRUE(host->HasLine("senddata:" + tooLong + " -> false"));
}

TEST(LogModule, ModuleWithOnlyTheWriteEntryPointStillWrites) {
    TempRoot root;
    // This module lacks the start and close entry points, so the host has to send without
    // preparing a slot first.
    root.InstallModule(QOR_RECORDING_WRITEONLY_PATH, ModuleName());
    auto service = StartService(root);
    auto host = RunHost(root, {"register:h:1", "senddata:a", "term"}, RecordTo(root));
    EXPECT_TRUE(host->HasLine("senddata:a -> true")) << host->Output();
    std::vector<std::string> records = Records(root);
    ASSERT_EQ(records.size(), 3u);
    // Just one record comes before the write. With the full module there are two, the load and the
    // start.
    EXPECT_EQ(records[1].rfind("ipcdata_write length=68 slot=1", 0), 0u);
}

TEST(LogModule, ModuleErrorsAreFalse) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(root);
    std::map<std::string, std::string> env = RecordTo(root);
    // The recording module answers writes with this value. Both the data path and the state path
    // must turn a result of 5 into false.
    env["QORCLIENT_RECORD_WRITE_RESULT"] = "5";
    auto host = RunHost(root, {"register:h:1", "senddata:a", "state:1:1:1:t", "term"}, env);
    EXPECT_TRUE(host->HasLine("senddata:a -> false"));
    EXPECT_TRUE(host->HasLine("state:1:1:1:t -> false"));
}

TEST(LogModule, WithoutAModuleFileEverySendFailsWithOneDebuggerLineEach) {
    TempRoot root;
    // The capture is set up before the host starts, so that no debugger line is missed.
    DebugCapture debugger(root);
    auto service = StartService(root);
    auto host =
        RunHost(root, {"register:h:1", "senddata:a", "senddataw:b", "state:1:1:1:t", "term"});
    EXPECT_TRUE(host->HasLine("senddata:a -> false"));
    EXPECT_TRUE(host->HasLine("senddataw:b -> false"));
    EXPECT_TRUE(host->HasLine("state:1:1:1:t -> false"));
    // The whole list is compared, trailing space included. Three sends give three lines, and a
    // file that is absent adds no load line, unlike one that is present but cannot be loaded.
    EXPECT_EQ(debugger.Drain(),
              (std::vector<std::string>(3, "IpcLogAdapter this->_pfn_ipclog_writes nul ")));
}

TEST(LogModule, FileThatDoesNotLoadGivesTheLoadLine) {
    TempRoot root;
    DebugCapture debugger(root);
    WriteFile(root.HostDir() + "/" + ModuleName(), "not a module\n", 0755);
    auto host = RunHost(root, {"term"});
    EXPECT_EQ(host->Wait(), 0);
    std::vector<std::string> lines = debugger.Drain();
    ASSERT_FALSE(lines.empty());
    // The name of the variant tried: ipclogx64.dll for a 64-bit host.
    EXPECT_EQ(lines.back(), "LoadLibraryA " + ModuleName() + " failed");
}

TEST(LogModule, UnsignedModuleIsReportedToTheMainServerBeforeLoading) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto mainServer =
        std::make_unique<Process>(root.Path(), std::vector<std::string>{MainServerPath()});
    // The server has to be listening before the host starts, because the host reports the module
    // while it is loading it.
    ASSERT_FALSE(mainServer->WaitForLine("listening").empty()) << mainServer->Output();
    auto host = RunHost(root, {"term"}, RecordTo(root));
    EXPECT_EQ(host->Wait(), 0);
    std::string line = mainServer->WaitForLine("QorModuleCheck|CertificateCheck|");
    ASSERT_FALSE(line.empty()) << mainServer->Output();
    std::string module = root.HostDir() + "/" + ModuleName();
    // The process id ties the line to this host run. After it come the host's path, the module's
    // path and the outcome "false", then empty fields.
    std::string expected = "QorModuleCheck|CertificateCheck|" + std::to_string(host->Pid()) + "|" +
                           root.HostDir() + "/qorclient-test-host|" + module + "|false||||";
    EXPECT_NE(line.find(expected), std::string::npos) << line;
    EXPECT_EQ(Records(root).front(), "loaded");  // loaded whatever the check said
}

}  // namespace
}  // namespace e2e
