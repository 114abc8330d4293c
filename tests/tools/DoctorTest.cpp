// qorclient-doctor against the stand-in service on a temporary machine, one
// broken setting at a time: each case must name its own cause, and only it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SealSettings.h"
#include "qorclient.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/HostileZmtpPeer.h"
#include "tests/tools/ChildProcess.h"

namespace {

using e2e::Process;
using e2e::TempRoot;

constexpr const char* kDoctor = QOR_DOCTOR_PATH;
// Short: every wait that ends by the bound is one of these.
constexpr const char* kBound = "--timeout=300";

// One machine with a host and its log module in place and the service up,
// each part of which a case may break.
struct Machine {
    TempRoot root;
    std::string host;
    std::unique_ptr<Process> service;
    std::vector<std::string> serviceArgs = {"--accept-any"};
    bool startService = true;

    std::string SealPath() const { return root.Path() + "/etc/qorclient/seal.key"; }
    std::string ModulePath() const { return root.HostDir() + "/" + e2e::ModuleName(); }
    void WriteRegisterPort(const std::string& text) {
        std::map<std::string, std::string> values;
        for (const auto& [name, port] : root.ports) values[name] = std::to_string(port);
        values["Register"] = text;
        root.WriteRegistry(values);
    }
    // New settings in the file after the service has read its own.
    void ChangeSettings(bool key, bool nonce) {
        platform::SealSettings other = root.Seal();
        if (key) randombytes_buf(other.key.data(), other.key.size());
        if (nonce) randombytes_buf(other.nonce.data(), other.nonce.size());
        std::string why;
        ASSERT_TRUE(platform::StoreSealSettings(other, SealPath(), &why)) << why;
    }
};

struct DoctorRun {
    int exitCode = -1;
    std::vector<std::string> problems;
    std::string output;
};

// As root a file's mode does not keep it from being read: the doctor then
// runs as an unprivileged user, as a host often does.
std::vector<std::string> AsUnprivileged(const TempRoot& root, std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    ::chmod(root.Path().c_str(), 0755);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

DoctorRun RunDoctor(const TempRoot& root, const std::vector<std::string>& argv) {
    Process doctor(root.Path(), argv);
    DoctorRun run;
    run.exitCode = doctor.Wait(std::chrono::seconds(30));
    run.output = doctor.Output();
    for (const std::string& line : doctor.Lines())
        if (line.rfind("problem: ", 0) == 0) run.problems.push_back(line);
    return run;
}

struct Case {
    const char* name;
    std::function<void(Machine&)> breakBeforeService;
    std::function<void(Machine&)> breakAfterService;
    bool withHost;
    bool withRegister;
    bool unprivileged;
    std::vector<std::string> causes;  // one per problem line, in order
};

void Nothing(Machine&) {}

const char* const kNotOpened = "does not open: the sealing key or nonce differs from the service's";
const char* const kSettingsBlockRegistration = "not sent: the sealing settings are refused";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"nothing broken", Nothing, Nothing, false, true, false, {}},
        {"wrong key",
         Nothing,
         [](Machine& m) { m.ChangeSettings(true, false); },
         false,
         true,
         false,
         {kNotOpened}},
        {"wrong nonce",
         Nothing,
         [](Machine& m) { m.ChangeSettings(false, true); },
         false,
         true,
         false,
         {kNotOpened}},
        {"unreadable key",
         Nothing,
         [](Machine& m) {
             if (::geteuid() != 0) ::chmod(m.SealPath().c_str(), 0);
         },
         false,
         true,
         true,
         {"seal.key: Permission denied", kSettingsBlockRegistration}},
        {"key open to others",
         Nothing,
         [](Machine& m) { ::chmod(m.SealPath().c_str(), 0644); },
         false,
         true,
         false,
         {"seal.key is readable or writable by others", kSettingsBlockRegistration}},
        {"port that is no port",
         Nothing,
         [](Machine& m) { m.WriteRegisterPort("99999"); },
         false,
         true,
         false,
         {"port Register: \"99999\" (hive) is not a port",
          "not sent: the registration port \"99999\" is not a port"}},
        {"wrong port",
         Nothing,
         [](Machine& m) { m.WriteRegisterPort(std::to_string(e2e::FreePort())); },
         false,
         true,
         false,
         {"nothing listens there (no service, or the wrong port)"}},
        {"no service",
         [](Machine& m) { m.startService = false; },
         Nothing,
         false,
         true,
         false,
         {"nothing listens there (no service, or the wrong port)"}},
        {"silent service",
         [](Machine& m) {
             m.serviceArgs = {"--accept-any", "--reply", "silent"};
         },
         Nothing,
         false,
         true,
         false,
         {"something listens there but did not answer"}},
        {"host not accepted",
         [](Machine& m) {
             m.serviceArgs = {"--accept", "someone-else"};
         },
         Nothing,
         false,
         true,
         false,
         {"rejected by the service on port \""}},
        {"missing module",
         Nothing,
         [](Machine& m) { ::unlink(m.ModulePath().c_str()); },
         true,
         false,
         false,
         {"is missing: every SendData, SendDataW and SendPolicyState of this host will be false"}},
        {"untrusted module",
         Nothing,
         Nothing,
         true,
         false,
         false,
         {"fails the module check: not-a-module"}},
    };
    return cases;
}

// The problems found are the case's causes, in order: each named, nothing
// else blamed.
void ExpectCauses(const Case& c, const DoctorRun& run) {
    EXPECT_EQ(run.exitCode, c.causes.empty() ? 0 : 1) << run.output;
    ASSERT_EQ(run.problems.size(), c.causes.size()) << run.output;
    for (size_t i = 0; i < c.causes.size(); ++i)
        EXPECT_NE(run.problems[i].find(c.causes[i]), std::string::npos)
            << run.problems[i] << "\nexpected: " << c.causes[i];
}

TEST(Doctor, EachBrokenSettingIsNamedAsTheCause) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.root.InstallModule(e2e::StandinModulePath(), e2e::ModuleName());
        machine.host = machine.root.InstallHost();
        c.breakBeforeService(machine);
        if (machine.startService)
            machine.service = e2e::StartService(machine.root, machine.serviceArgs);
        c.breakAfterService(machine);

        std::vector<std::string> argv = {kDoctor, kBound};
        if (c.withHost) argv.insert(argv.end(), {"--host", machine.host});
        if (c.withRegister) argv.insert(argv.end(), {"--register", "doctor-host"});
        if (c.unprivileged) argv = AsUnprivileged(machine.root, argv);
        const DoctorRun run = RunDoctor(machine.root, argv);
        ExpectCauses(c, run);
    }
}

TEST(Doctor, HelpVersionAndBadArgumentsAsTheOtherTools) {
    ProcessResult help = RunProcess({kDoctor, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: qorclient-doctor ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 no problem found, 1 a problem found, 2 bad arguments"),
              std::string::npos);
    ProcessResult version = RunProcess({kDoctor, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("qorclient-doctor ") + QORCLIENT_VERSION + "\n");
    for (const std::vector<std::string>& argv : {std::vector<std::string>{kDoctor, "--timeout=0"},
                                                 {kDoctor, "--timeout", "soon"},
                                                 {kDoctor, "--register"},
                                                 {kDoctor, "extra"},
                                                 {kDoctor, "--verbose"}}) {
        SCOPED_TRACE(argv.back());
        ProcessResult bad = RunProcess(argv);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err.rfind("qorclient-doctor: ", 0), 0u) << bad.err;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
}

// The doctor's registration is bounded as the library's is: a reply socket
// whose answer never ends costs it no more memory than one that is silent.
TEST(Doctor, RegisterAgainstAnEndlessReplyKeepsItsMemoryBounded) {
    e2e::HostileZmtpPeer peer("REP", e2e::HostileZmtpPeer::Conduct::EndlessMessage);
    TempRoot root;
    auto peakOfDoctor = [&root](int port, std::string* errors) {
        root.WriteRegistry({{"Register", std::to_string(port)}});
        ChildProcess doctor;
        std::vector<std::string> environment{"QORCLIENT_SYSTEM_ROOT=" + root.Path()};
        for (const auto& [name, value] : e2e::MemoryMeasuringEnv())
            environment.push_back(name + "=" + value);
        doctor.Start({kDoctor, "--timeout=2000", "--register", "doctor-host"}, environment);
        const int status = doctor.Wait(30000);
        *errors = doctor.Output() + doctor.Errors();
        return status == 1 ? doctor.PeakKib() : -1;
    };
    std::string silentOutput, endlessOutput;
    const long silentKib = peakOfDoctor(e2e::FreePort(), &silentOutput);
    const auto started = std::chrono::steady_clock::now();
    const long endlessKib = peakOfDoctor(peer.Port(), &endlessOutput);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    std::printf(
        "doctor --register: peak %ld KiB against nobody, %ld KiB against an endless "
        "reply (peer sent %llu MiB, %lld ms)\n",
        silentKib, endlessKib, static_cast<unsigned long long>(peer.BytesSent() >> 20),
        static_cast<long long>(tookMs));
    ASSERT_GT(silentKib, 0) << silentOutput;
    ASSERT_GT(endlessKib, 0) << endlessOutput;
    EXPECT_GE(peer.Connections(), 1);  // the doctor also looks whether anything listens
    EXPECT_LT(endlessKib - silentKib, 64 << 10);
    EXPECT_LT(tookMs, 2000) << "the doctor waited for its bound";
}

}  // namespace
