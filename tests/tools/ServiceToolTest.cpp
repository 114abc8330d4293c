#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SealSettings.h"
#include "tests/tools/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = QOR_SERVICE_PATH;
// A limit for a child that hangs; no test expects to wait this long.
constexpr int kGuardMs = 20000;
// Stands both in the section header of the registry file and in the expected refusal, so the
// service must name the key just as it is stored.
constexpr const char* kChannelKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo";

TEST(ServiceTool, HelpExplainsUsage) {
    ProcessResult result = RunProcess({kService, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: qorclient-service [options]\n", 0), 0u) << result.out;
    for (const char* option :
         {"--accept ID", "--policies FILE", "--reply MODE", "--omit KEY", "--hex ", "--version"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    // The policy frame fault kinds, as the README promises.
    for (const char* kind :
         {"@frame=KIND", "sealed", "wrongkey", "garbage", "headeronly", "topiconly", "extraframe"})
        EXPECT_NE(result.out.find(kind), std::string::npos) << kind;
    EXPECT_EQ(result.err, "");
}

// Every refusal comes before the service binds a port: a system root with a
// good sealing key, so that only the argument or the file named is at fault.
class ServiceRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qor-service-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The folder must exist before the settings are stored in it.
        fs::create_directories(root_ / "etc/qorclient");
        // Must come before the random bytes are drawn. It returns 0 on the first call, 1 when the
        // library is already set up and -1 on failure, so both good results pass.
        ASSERT_GE(sodium_init(), 0);
        platform::SealSettings settings;
        randombytes_buf(settings.key.data(), settings.key.size());
        randombytes_buf(settings.nonce.data(), settings.nonce.size());
        std::string why;
        ASSERT_TRUE(platform::StoreSealSettings(settings, KeyPath(), &why)) << why;
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string KeyPath() const { return (root_ / "etc/qorclient/seal.key").string(); }

    // Writes a registry file with Register as its single value and takes text, so that a value
    // which is no number can be stored exactly as given.
    void WriteRegisterPort(const std::string& text) const {
        fs::create_directories(root_ / "etc/qorclient/registry");
        std::ofstream(root_ / "etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg")
            << "Windows Registry Editor Version 5.00\n\n[" << kChannelKey << "]\n\"Register\"=\""
            << text << "\"\n";
    }

    // Runs the service; it must exit 2 with one line naming the reason.
    void ExpectRefused(const std::vector<std::string>& arguments, const std::string& reason) {
        std::vector<std::string> argv = {kService};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProcessResult result =
            RunProcess(argv, {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}, kGuardMs);
        EXPECT_EQ(result.exitCode, 2) << result.out;
        EXPECT_EQ(result.out, "");
        // Guards the check that follows: in an empty string find gives npos, which equals size() -
        // 1 after wrapping.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-service: ", 0), 0u) << result.err;
        // Looked for anywhere in the line, because the tool's name comes first and more text may
        // follow the reason.
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    }

    fs::path root_;
};

TEST_F(ServiceRefusals, BadArguments) {
    // Values are given in both forms, after "=" and as the next argument, so that each way of
    // reading an option reaches the same check.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus", "x"}, "unknown option '--bogus'"},
        {{"--accept"}, "option '--accept' needs a value"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--accept-any=yes"}, "option '--accept-any' takes no value"},
        {{"--offer-data-port=99999"}, "not a port number: 99999"},
        {{"--reply", "loud"}, "unknown reply mode: loud"},
        {{"--offer-data-port", "70000"}, "not a port number: 70000"},
        {{"--offer-policy-port", "12a"}, "not a port number: 12a"},
        {{"--hex-limit", "-1"}, "not a byte count: -1"},
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(arguments.front());
        ExpectRefused(arguments, reason);
    }
}

TEST_F(ServiceRefusals, UnreadablePolicyFiles) {
    const fs::path bad = root_ / "bad-policies.txt";
    // The first line is a good pair and the second is not, hence the ":2:" in the expected reason.
    std::ofstream(bad) << "id=1\nnot a pair\nend\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(root_ / "absent.txt").string(),
         "cannot read " + (root_ / "absent.txt").string() + ": No such file or directory"},
        // A folder opens like a file; it must not pass for an empty policy list.
        {root_.string(), "cannot read " + root_.string() + ": Is a directory"},
        // The file and the line of the fault.
        {bad.string(), bad.string() + ":2: expected key=value: not a pair"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        ExpectRefused({"--policies", file}, reason);
    }
}

// A port text from the registry that is not a decimal number from 1 to 65535
// is refused before anything binds: "99999" must not bind 99999 - 65536.
TEST_F(ServiceRefusals, RegistryPortTextThatIsNoPort) {
    // Several of these would pass a lenient parser: atoi reads " 46000" and "46000 " as 46000 and
    // "12a" as 12. Cut to 16 bits, 99999 would become 34463, a valid port that nobody asked for.
    // The quotes in the expected text make the blanks visible.
    for (const std::string text :
         {"99999", "65536", "0", "12a", "-1", " 46000", "0x10", "04600", "46000 "}) {
        SCOPED_TRACE(text);
        WriteRegisterPort(text);
        ExpectRefused({"--accept-any"}, "the Register port \"" + text + "\" in " + kChannelKey +
                                            " is not a decimal number from 1 to 65535");
    }
}

TEST_F(ServiceRefusals, MissingOrExposedSealingKey) {
    // The order matters: the exposed key is tested while the file exists, and then the file is
    // removed for the missing case.
    ASSERT_EQ(::chmod(KeyPath().c_str(), 0644), 0);
    ExpectRefused({}, "readable or writable by others");
    fs::remove(KeyPath());
    ExpectRefused({}, KeyPath() + " is missing");
}

// "YYYY-MM-DDTHH:MM:SS.mmm ": digits where the form has them.
bool IsLogStamp(const std::string& text) {
    // 24 characters: ten for the date, the T, twelve for the time with milliseconds and a closing
    // blank. The caller cuts the log line at the same length.
    const std::string form = "0000-00-00T00:00:00.000 ";
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A '0' in the form stands for any digit and every other character for itself. Just the
        // shape is checked, so a month of 13 would pass.
        if (form[i] == '0' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

// A loopback port nobody listens on right now.
int FreePort() {
    // The port field stays 0, which asks the system to choose a free port; getsockname then tells
    // which one it chose. Closing the socket gives the port back for the service to bind. The
    // result is -1 if either call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class ServiceRunning : public ServiceRefusals {
protected:
    // Replaces the registry file with all four ports. Register is the caller's choice, because the
    // tests look for it in the output, and the others are whatever is free.
    void WritePorts(int registerPort) const {
        fs::create_directories(root_ / "etc/qorclient/registry");
        std::ofstream out(root_ / "etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg");
        out << "Windows Registry Editor Version 5.00\n\n[" << kChannelKey << "]\n";
        out << "\"Register\"=\"" << registerPort << "\"\n";
        for (const char* name : {"Policy", "PolicyState", "Data"})
            out << "\"" << name << "\"=\"" << FreePort() << "\"\n";
    }

    // The service with one command on its standard input, which then ends.
    void Start(ChildProcess* service) const {
        // The path after the script becomes $0, and exec puts the service in the shell's place, so
        // signals and the exit status belong to the service itself. The "< <(...)" form is a
        // feature of bash, which is why plain sh is not used.
        ASSERT_TRUE(service->Start(
            {"/bin/bash", "-c", "exec \"$0\" --accept-any < <(echo 'accept someone')", kService},
            {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}));
    }
};

// Like the other tools, the service stops cleanly on SIGINT and SIGTERM
// (SIGHUP is a reload); its status lines go to standard error, its log
// lines, each after its local time, to standard output.
TEST_F(ServiceRunning, EveryStopSignalEndsItCleanly) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        const int registerPort = FreePort();
        WritePorts(registerPort);
        ChildProcess service;
        Start(&service);
        std::string ready, logged;
        ASSERT_TRUE(service.ReadErrorLine(&ready, kGuardMs)) << service.Output();
        EXPECT_EQ(ready.rfind("qorclient-service: ready register=" + std::to_string(registerPort) +
                                  " policy=",
                              0),
                  0u)
            << ready;
        ASSERT_TRUE(service.ReadLine(&logged, kGuardMs)) << service.Errors();
        ASSERT_TRUE(IsLogStamp(logged.substr(0, 24))) << logged;
        EXPECT_EQ(logged.substr(24), "command: accept someone");
        ASSERT_TRUE(service.Signal(signalNumber));
        EXPECT_EQ(service.Wait(kGuardMs), 0) << service.Errors();
        EXPECT_EQ(service.Errors(), "qorclient-service: stopped\n");
    }
}

// A reload habit (systemctl reload, kill -HUP) must not stop the service:
// SIGHUP reads the policies file again, and one that does not read keeps
// the policies there were.
TEST_F(ServiceRunning, HangUpReadsThePoliciesAgain) {
    WritePorts(FreePort());
    const fs::path policies = root_ / "policies.txt";
    std::ofstream(policies) << "id=1\nend\n";
    ChildProcess service;
    ASSERT_TRUE(service.Start({kService, "--accept-any", "--policies", policies.string()},
                              {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}));
    std::string line;
    ASSERT_TRUE(service.ReadErrorLine(&line, kGuardMs)) << service.Output();
    std::ofstream(policies) << "id=1\nend\nid=2\nend\n";
    ASSERT_TRUE(service.Signal(SIGHUP));
    ASSERT_TRUE(service.ReadLine(&line, kGuardMs)) << service.Errors();
    EXPECT_EQ(line.substr(24), "reload: 2 policies from " + policies.string());
    std::ofstream(policies) << "@frame=nonsense\n";
    ASSERT_TRUE(service.Signal(SIGHUP));
    ASSERT_TRUE(service.ReadLine(&line, kGuardMs)) << service.Errors();
    EXPECT_EQ(line.substr(24), "reload: " + policies.string() +
                                   ":1: unknown frame kind: nonsense; keeping 2 policies");
    ASSERT_TRUE(service.Signal(SIGTERM));
    EXPECT_EQ(service.Wait(kGuardMs), 0) << service.Errors();
}

// Under systemd the journal stamps each line: when JOURNAL_STREAM names the
// service's standard output, its log lines carry no time of their own; a
// JOURNAL_STREAM of another stream (a child of a unit writing to a pipe)
// keeps them.
TEST_F(ServiceRunning, NoSecondTimeStampInTheJournal) {
    struct Case {
        const char* stream;
        bool stamped;
    } cases[] = {{"$(stat -L -c %d:%i /proc/$$/fd/1)", false}, {"1:1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        WritePorts(FreePort());
        ChildProcess service;
        ASSERT_TRUE(service.Start({"/bin/bash", "-c",
                                   std::string("JOURNAL_STREAM=") + c.stream +
                                       " exec \"$0\" --accept-any < <(echo 'accept someone')",
                                   kService},
                                  {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}));
        std::string logged;
        ASSERT_TRUE(service.ReadLine(&logged, kGuardMs)) << service.Errors();
        if (c.stamped) {
            EXPECT_TRUE(IsLogStamp(logged.substr(0, 24))) << logged;
            EXPECT_EQ(logged.substr(24), "command: accept someone");
        } else {
            EXPECT_EQ(logged, "command: accept someone");
        }
        ASSERT_TRUE(service.Signal(SIGTERM));
        EXPECT_EQ(service.Wait(kGuardMs), 0) << service.Errors();
    }
}

// A port that is taken is named with the cause, and the exit is 1.
TEST_F(ServiceRunning, TakenPortIsNamed) {
    // Port 0 again lets the system choose, but here the socket stays open and listening, so the
    // port is really taken while the service tries to bind it.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    WritePorts(port);
    // The socket is closed only after this call has returned, because the port must stay taken
    // until the service has given up.
    ProcessResult result = RunProcess({kService, "--accept-any"},
                                      {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}, kGuardMs);
    ::close(taken);
    // A failure met while starting gives 1, unlike the bad arguments and files above, which give
    // 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "qorclient-service: cannot bind tcp://127.0.0.1:" + std::to_string(port) +
                              ": Address already in use\n");
}

}  // namespace
