#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Mailslot.h"
#include "tests/tools/ChildProcess.h"
#include "trust/ModuleCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainServer = QOR_MAINSERVER_PATH;
constexpr const char* kMailslot = "\\\\.\\mailslot\\QorBus_MainServer";
// Guards against a broken server only; nothing here is timed.
constexpr int kGuardMs = 20000;

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Md5sum(const std::string& path) {
    ProcessResult result = RunProcess({"/usr/bin/md5sum", "-b", "--", path});
    return result.out.substr(0, 32);
}

TEST(MainServerTool, HelpExplainsUsage) {
    ProcessResult result = RunProcess({kMainServer, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: qorclient-mainserver", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--hex"), std::string::npos);
    EXPECT_NE(result.out.find("--out FILE"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(MainServerTool, BadArgumentsGiveOneLineReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--out"}, {"--out", ""}, {"stray"}, {"--hex", "--verbose"}};
    for (const std::vector<std::string>& arguments : cases) {
        std::vector<std::string> argv = {kMainServer};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments.back());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("mainserver: ", 0), 0u) << result.err;
    }
}

// A real server process under a temporary system root; the check runs here.
class MainServerProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qor-mainserver-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("QORCLIENT_SYSTEM_ROOT", root_.c_str(), 1);
        slotPath_ = platform::MailslotPath(kMailslot);
    }

    void TearDown() override {
        ::unsetenv("QORCLIENT_SYSTEM_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void StartServer(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {kMainServer};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(server_.Start(argv, {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}));
        std::string ready;
        ASSERT_TRUE(server_.ReadLine(&ready, kGuardMs)) << server_.Errors();
        ASSERT_EQ(ready, "mainserver: listening on " + slotPath_);
    }

    std::string NextLine() {
        std::string line;
        EXPECT_TRUE(server_.ReadLine(&line, kGuardMs)) << server_.Errors();
        return line;
    }

    std::string UnsignedModule() {
        const fs::path module = root_ / "ipclog.dll";
        std::ofstream(module, std::ios::binary) << "MZ not really a module";
        return module.string();
    }

    fs::path root_;
    std::string slotPath_;
    ChildProcess server_;
};

TEST_F(MainServerProcess, PrintsReportLinesAsReceived) {
    const fs::path outFile = root_ / "reports.log";
    StartServer({"--out", outFile.string()});

    const std::string module = UnsignedModule();
    EXPECT_FALSE(CheckModuleCertificate(module, QORCLIENT_EXPECTED_SIGNER));
    const std::string report = "QorModuleCheck|CertificateCheck|" + std::to_string(::getpid()) +
                               "|" + fs::read_symlink("/proc/self/exe").string() + "|" + module +
                               "|false||||" + Md5sum(module);
    EXPECT_EQ(NextLine(), report);
    // GBK bytes pass through untouched.
    const std::string gbk = "QorModuleCheck|x|\xCA\xBE\xC0\xFD;";
    ASSERT_TRUE(SendMsgInfo(gbk));
    EXPECT_EQ(NextLine(), gbk);

    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_EQ(server_.Errors(), "");
    EXPECT_FALSE(fs::exists(slotPath_));
    EXPECT_EQ(ReadWholeFile(outFile), report + "\n" + gbk + "\n");
}

TEST_F(MainServerProcess, HexModeAndInterrupt) {
    const fs::path outFile = root_ / "hex.log";
    std::ofstream(outFile) << "earlier\n";
    StartServer({"--hex", "--out=" + outFile.string()});

    ASSERT_TRUE(SendMsgInfo(std::string("a|\n\xCA\0", 5)));
    EXPECT_EQ(NextLine(), "617c0aca00");
    ASSERT_TRUE(SendMsgInfo(""));
    EXPECT_EQ(NextLine(), "");

    ASSERT_TRUE(server_.Signal(SIGINT));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_FALSE(fs::exists(slotPath_));
    // Appended, not replaced.
    EXPECT_EQ(ReadWholeFile(outFile), "earlier\n617c0aca00\n\n");
    // With the server gone the check's report has nowhere to go.
    EXPECT_FALSE(SendMsgInfo("late"));
}

TEST_F(MainServerProcess, HangUpRemovesTheMailslot) {
    StartServer({});
    ASSERT_TRUE(SendMsgInfo("before the hang-up"));
    EXPECT_EQ(NextLine(), "before the hang-up");
    ASSERT_TRUE(server_.Signal(SIGHUP));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_FALSE(fs::exists(slotPath_));
}

TEST_F(MainServerProcess, UnwritableOutFileIsRefused) {
    ProcessResult result = RunProcess({kMainServer, "--out", (root_ / "no" / "such.log").string()},
                                      {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}, kGuardMs);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("mainserver: cannot open ", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(slotPath_));
}

}  // namespace
