#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Mailslot.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/SocketOwnerCases.h"
#include "trust/ModuleCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainServer = QOR_MAINSERVER_PATH;
// The mailslot name as a Windows program writes it; platform::MailslotPath turns it into the path
// of the socket file.
constexpr const char* kMailslot = "\\\\.\\mailslot\\QorBus_MainServer";
// Guards against a broken server only; nothing here is timed.
constexpr int kGuardMs = 20000;
// The same socket relative to a system root, for tests that give the server a root of its own,
// where slotPath_ does not apply.
const fs::path kSlotRelative = "run/qorclient/mailslot/QorBus_MainServer";

std::vector<std::string> RootEnvironment(const fs::path& root) {
    return {"QORCLIENT_SYSTEM_ROOT=" + root.string()};
}

// Gives an empty string when the file cannot be opened, so a comparison with expected content also
// catches a missing file.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// md5sum prints 32 hex digits before the file name, and only those are kept. The "--" keeps a path
// from being read as an option.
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
    EXPECT_NE(result.out.find("--names-utf8"), std::string::npos);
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
        // Needed before the next check: for an empty string find gives npos and size() - 1 wraps
        // round to the same value, so no output at all would pass for one line.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-mainserver: ", 0), 0u) << result.err;
    }
}

// A real server process under a temporary system root; the check runs here.
class MainServerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/qor-mainserver-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("QORCLIENT_SYSTEM_ROOT", root_.c_str(), 1);
        // Worked out after the system root is set, since the path lies under it.
        slotPath_ = platform::MailslotPath(kMailslot);
    }

    void TearDown() override {
        ::unsetenv("QORCLIENT_SYSTEM_ROOT");
        // With an error code remove_all reports a failure instead of throwing it out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Returns once the server has said that it is listening; a message sent earlier could find no
    // mailslot. Reading the ready line also takes it out of the error output, which is why a clean
    // run can later expect Errors() to be empty.
    void StartServer(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {kMainServer};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(server_.Start(argv, {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}));
        std::string ready;
        ASSERT_TRUE(server_.ReadErrorLine(&ready, kGuardMs)) << server_.Output();
        ASSERT_EQ(ready, "qorclient-mainserver: listening on " + slotPath_);
    }

    // Uses EXPECT, because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    std::string NextLine() {
        std::string line;
        EXPECT_TRUE(server_.ReadLine(&line, kGuardMs)) << server_.Errors();
        return line;
    }

    // A file with the first two bytes of a module and nothing valid after them, enough to make the
    // certificate check fail and report.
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
    // The check runs in this process, so the report carries this process's id and executable.
    // After "false" come four separators, which leave three empty fields before the MD5 of the
    // module.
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
    // Read after the server has ended, so that its last line is in the file. The file holds the
    // same lines that went to standard output, each closed by a line break.
    EXPECT_EQ(ReadWholeFile(outFile), report + "\n" + gbk + "\n");
}

TEST_F(MainServerProcess, HexModeAndInterrupt) {
    const fs::path outFile = root_ / "hex.log";
    // Earlier content, to tell appending from overwriting.
    std::ofstream(outFile) << "earlier\n";
    StartServer({"--hex", "--out=" + outFile.string()});

    // The length is given because the text ends in a zero byte, which would otherwise be cut off.
    // The five bytes 'a', '|', line break, CA and 00 become 61 7c 0a ca 00, so a line break inside
    // a message cannot split the output line.
    ASSERT_TRUE(SendMsgInfo(std::string("a|\n\xCA\0", 5)));
    EXPECT_EQ(NextLine(), "617c0aca00");
    // An empty message still gives a line of its own, the second line break at the end of the file
    // below.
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

// SIGHUP is a reload, not a stop: after a rotation moved the --out file
// away, the server opens it again under its name and goes on.
TEST_F(MainServerProcess, HangUpOpensTheOutFileAgain) {
    const fs::path outFile = root_ / "reports.log";
    StartServer({"--out", outFile.string()});
    ASSERT_TRUE(SendMsgInfo("before the rotation"));
    EXPECT_EQ(NextLine(), "before the rotation");
    fs::rename(outFile, root_ / "reports.log.1");
    ASSERT_TRUE(server_.Signal(SIGHUP));
    ASSERT_TRUE(SendMsgInfo("after the rotation"));
    EXPECT_EQ(NextLine(), "after the rotation");
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_FALSE(fs::exists(slotPath_));
    EXPECT_EQ(ReadWholeFile(root_ / "reports.log.1"), "before the rotation\n");
    EXPECT_EQ(ReadWholeFile(outFile), "after the rotation\n");
}

// --names-utf8: the names (GBK, and holding '|' or ';' unescaped) as UTF-8,
// every other field as received, the paths' UTF-8 untouched; a byte that is
// not GBK shown as \xNN. Each line is there as it arrives, and SIGTERM loses
// none.
TEST_F(MainServerProcess, NamesAsUtf8KeepEveryField) {
    struct Case {
        std::string sent, shown;
    } cases[] = {
        {"QorModuleCheck|CertificateCheck|7|/opt/\xe7\xa4\xba/h|/opt/m.dll|true|100|"
         "\xCA\xBE\xC0\xFD CA;|A|B \xC0\xFD;|0123456789abcdef0123456789abcdef",
         "QorModuleCheck|CertificateCheck|7|/opt/\xe7\xa4\xba/h|/opt/m.dll|true|100|"
         "\xe7\xa4\xba\xe4\xbe\x8b CA;|A|B \xe4\xbe\x8b;|0123456789abcdef0123456789abcdef"},
        {"QorModuleCheck|CertificateCheck|7|h|m|true|0|\xFF;|x;|d",
         "QorModuleCheck|CertificateCheck|7|h|m|true|0|\\xff;|x;|d"},
        {"QorModuleCheck|CertificateCheck|7|h|m|false||||d",
         "QorModuleCheck|CertificateCheck|7|h|m|false||||d"},
        {"not a report \xCA", "not a report \xCA"},
    };
    const fs::path outFile = root_ / "reports.log";
    StartServer({"--names-utf8", "--out", outFile.string()});
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(SendMsgInfo(c.sent));
        EXPECT_EQ(NextLine(), c.shown);
        expected += c.shown + "\n";
    }
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_EQ(ReadWholeFile(outFile), expected);
}

TEST_F(MainServerProcess, UnwritableOutFileIsRefused) {
    ProcessResult result = RunProcess({kMainServer, "--out", (root_ / "no" / "such.log").string()},
                                      {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}, kGuardMs);
    EXPECT_EQ(result.exitCode, 1);
    // The cause is the system's: the folder is not there.
    EXPECT_EQ(result.err, "qorclient-mainserver: cannot open " +
                              (root_ / "no" / "such.log").string() +
                              " for appending: No such file or directory\n");
    // A refused start must not leave a mailslot that no one reads.
    EXPECT_FALSE(fs::exists(slotPath_));
}

TEST_F(MainServerProcess, SecondServerIsRefusedAndTheFirstStillReceives) {
    StartServer({});
    ProcessResult second = RunProcess({kMainServer}, RootEnvironment(root_), kGuardMs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err,
              "qorclient-mainserver: another main server is bound to " + slotPath_ + "\n");

    // Shows that the refused server has neither removed nor replaced the socket of the first.
    ASSERT_TRUE(SendMsgInfo("after the second"));
    EXPECT_EQ(NextLine(), "after the second");
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_FALSE(fs::exists(slotPath_));
}

TEST_F(MainServerProcess, StaleMailslotIsReplaced) {
    // Binding to a path that already exists fails, so the server must clear the old socket away
    // before it can print the ready line that StartServer waits for.
    ASSERT_TRUE(LayStaleSocket(slotPath_));
    StartServer({});
    ASSERT_TRUE(SendMsgInfo("after the stale one"));
    EXPECT_EQ(NextLine(), "after the stale one");
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
    EXPECT_FALSE(fs::exists(slotPath_));
}

TEST_F(MainServerProcess, RemovesOnlyItsOwnSocket) {
    StartServer({});
    // Someone else took the path over meanwhile.
    ASSERT_EQ(::unlink(slotPath_.c_str()), 0);
    // Unlinking took away the name and not the server's open socket, so the same path can be bound
    // again while the first server still runs.
    platform::DatagramSocket successor = platform::DatagramSocket::Bind(slotPath_);
    ASSERT_TRUE(successor.IsOpen());
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();

    // Sent after the server has ended, when any removal at exit has already happened: delivery
    // proves that the path still leads to the successor.
    ASSERT_TRUE(SendMsgInfo("to the successor"));
    char buffer[64];
    const long size = successor.Receive(buffer, sizeof(buffer), kGuardMs);
    ASSERT_GE(size, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "to the successor");
}

TEST_F(MainServerProcess, SquattedPathIsRefusedAndLeftAsItWas) {
    for (size_t i = 0; i < SquatCases().size(); ++i) {
        const SquatCase& squat = SquatCases()[i];
        SCOPED_TRACE(squat.name);
        // Each case gets its own root, so that one obstacle cannot affect the next.
        const fs::path root = root_ / std::to_string(i);
        fs::create_directory(root);
        // The layout returns the file whose content must survive the refusal.
        const fs::path kept = squat.layout(root, kSlotRelative);
        ProcessResult result = RunProcess({kMainServer}, RootEnvironment(root), kGuardMs);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "qorclient-mainserver: cannot bind " +
                                  (root / kSlotRelative).string() + ": " +
                                  ReasonFor(squat.reason, root, kSlotRelative) + "\n");
        EXPECT_EQ(ReadWholeFile(kept), "keep me");
        // symlink_status does not follow a link, so a link that leads nowhere still counts as
        // present.
        EXPECT_NE(fs::symlink_status(root / kSlotRelative).type(), fs::file_type::not_found);
    }
}

TEST_F(MainServerProcess, MailslotIsWritableByEveryUser) {
    // Even a strict umask in the server must not shut other users out.
    const mode_t saved = ::umask(077);
    // The child inherits the mask when it starts, and by the ready line the socket exists, so the
    // test can restore its own mask straight afterwards.
    StartServer({});
    ::umask(saved);
    // Under mask 077 a socket made with 0666 would end up as 0600 and folders made with 0755 as
    // 0700; the full modes show that the server does not leave them to the mask.
    EXPECT_EQ(ModeOf(slotPath_), 0666);
    for (const char* folder : {"run", "run/qorclient", "run/qorclient/mailslot"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ModeOf(root_ / folder), 0755);
    }
    // Mode bits deny root nothing, so only root can show another user writing.
    if (::geteuid() == 0) {
        // mkdtemp makes the folder for its owner alone; another user needs the search bit to reach
        // anything below it.
        fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
        EXPECT_EQ(SendAsUser(kOtherUser, slotPath_, "from another user"), 0);
        EXPECT_EQ(NextLine(), "from another user");
    }
    ASSERT_TRUE(server_.Signal(SIGTERM));
    EXPECT_EQ(server_.Wait(kGuardMs), 0) << server_.Errors();
}

TEST_F(MainServerProcess, UnmakeableRunFolderNamesTheCause) {
    // Every user reaches the system root, as everyone reaches "/".
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
    for (size_t i = 0; i < UnmakeableCases().size(); ++i) {
        const UnmakeableCase& unmakeable = UnmakeableCases()[i];
        SCOPED_TRACE(unmakeable.name);
        const fs::path root = root_ / std::to_string(i);
        fs::create_directory(root);
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        unmakeable.layout(root);
        // Run without root's rights, since mode bits would not stop root from making the folder.
        ProcessResult result =
            RunProcess(Unprivileged({kMainServer}), RootEnvironment(root), kGuardMs);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "qorclient-mainserver: cannot bind " +
                                  (root / kSlotRelative).string() + ": " +
                                  ReasonFor(unmakeable.reason, root, kSlotRelative) + "\n");
    }
}

}  // namespace
