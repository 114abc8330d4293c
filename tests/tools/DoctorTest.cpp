// qorclient-doctor against the stand-in service on a temporary machine, one
// broken setting at a time: each case must name its own cause, and only it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// Runs the doctor as a real process and checks what it prints and how it exits. A Machine holds a
// temporary system root plus the service and main server processes; a Case breaks it before or
// after these start, and RunDoctor picks the problem lines and their advice out of the output for
// ExpectCauses. The later tests cover what the table does not: a relative system root, loading the
// module's code, the JSON form, the arguments and the memory used against an endless reply.
constexpr const char* kDoctor = QOR_DOCTOR_PATH;
// Short: every wait that ends by the bound is one of these.
constexpr const char* kBound = "--timeout=300";

// One machine with a host and its log module in place and the service up,
// each part of which a case may break.
struct Machine {
    // Declared before the processes, so it is destroyed after them and their folder outlasts them.
    TempRoot root;
    std::string host;
    std::unique_ptr<Process> service;
    std::unique_ptr<Process> mainServer;
    // Read when the service starts, so a case must change it, like the two start switches below,
    // in breakBeforeService.
    std::vector<std::string> serviceArgs = {"--accept-any"};
    bool startService = true;
    bool startMainServer = true;

    std::string SealPath() const { return root.Path() + "/etc/qorclient/seal.key"; }
    std::string HivePath() const {
        return root.Path() + "/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg";
    }
    // Replaces the whole hive, including the port values written there before; the body starts
    // after the header line.
    void WriteHive(const std::string& body) {
        e2e::WriteFile(HivePath(), "Windows Registry Editor Version 5.00\n\n" + body);
    }
    std::string ModulePath() const { return root.HostDir() + "/" + e2e::ModuleName(); }
    // Rewrites all the port values with only Register changed. The value is text rather than a
    // number so that a case can write something that is no port.
    void WriteRegisterPort(const std::string& text) {
        std::map<std::string, std::string> values;
        for (const auto& [name, port] : root.ports) values[name] = std::to_string(port);
        values["Register"] = text;
        root.WriteRegistry(values);
    }
    // New settings in the file after the service has read its own.
    void ChangeSettings(bool key, bool nonce) {
        // Starts from the service's own settings, so that with one flag set the other half still
        // matches and the case tests a single difference.
        platform::SealSettings other = root.Seal();
        if (key) randombytes_buf(other.key.data(), other.key.size());
        if (nonce) randombytes_buf(other.nonce.data(), other.nonce.size());
        std::string why;
        // A fatal failure here ends this method, not the test that called it, but it still marks
        // that test as failed.
        ASSERT_TRUE(platform::StoreSealSettings(other, SealPath(), &why)) << why;
    }
};

struct DoctorRun {
    int exitCode = -1;
    std::vector<std::string> problems;
    // Kept at the same index as its problem; empty when the problem is the last line of output.
    std::vector<std::string> whatToDo;  // the line after each problem line
    std::string output;
};

// As root a file's mode does not keep it from being read: the doctor then
// runs as an unprivileged user, as a host often does.
std::vector<std::string> AsUnprivileged(const TempRoot& root, std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    ::chmod(root.Path().c_str(), 0755);
    // Puts setpriv in front of the command: it drops to user and group 65534 with no extra groups
    // and then runs the doctor with the same arguments. The root folder was opened to 0755 just
    // before, since that user must be able to enter it.
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

DoctorRun RunDoctor(const TempRoot& root, const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env = {}) {
    Process doctor(root.Path(), argv, env);
    DoctorRun run;
    // Far above the doctor's own bound of 300 ms, so that it matters only if the doctor hangs.
    run.exitCode = doctor.Wait(std::chrono::seconds(30));
    run.output = doctor.Output();
    const std::vector<std::string> lines = doctor.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind from position 0 is a prefix test: a line that merely mentions the word further on
        // does not count.
        if (lines[i].rfind("problem: ", 0) != 0) continue;
        run.problems.push_back(lines[i]);
        run.whatToDo.push_back(i + 1 < lines.size() ? lines[i + 1] : "");
    }
    return run;
}

struct Case {
    const char* name;
    // Runs before the service and main server start, for what they read at their start or whether
    // they start at all.
    std::function<void(Machine&)> breakBeforeService;
    // Runs when both are up, so the service keeps the old settings while the doctor sees the new
    // ones.
    std::function<void(Machine&)> breakAfterService;
    bool withHost;
    bool withRegister;
    bool unprivileged;
    // A piece of text to be found in the problem line, not the whole line. An empty list means a
    // run without problems and exit status 0.
    std::vector<std::string> causes;  // one per problem line, in order
    std::vector<std::string> extraArgs = {};
};

// Stands in both slots where a case breaks nothing, since an empty std::function would throw when
// called.
void Nothing(Machine&) {}

const char* const kNotOpened = "does not open: the sealing key or nonce differs from the service's";
// Refused settings also stop the registration, so those cases expect this as a second problem
// after the first.
const char* const kSettingsBlockRegistration = "not sent: the sealing settings are refused";

const std::vector<Case>& Cases() {
    // Each row differs from a working machine in one respect, but one fault can lead to two
    // problem lines: a port of 99999, above the highest port 65535, is reported once as a setting
    // and once as the reason why nothing was sent. The module rows leave out --register and the
    // service rows leave out --host, so that each run looks at its own part.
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
             // Without root, mode 0 keeps even the owner from reading the file. As root the mode
             // is left alone, because the doctor then runs as another user who has no access to
             // it.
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
             // Replaces the default list, so --accept-any has to be repeated; the service is up
             // and takes connections, and only the answer is missing.
             m.serviceArgs = {"--accept-any", "--reply", "silent"};
         },
         Nothing,
         false,
         true,
         false,
         {"something listens there but did not answer"}},
        {"host not accepted",
         [](Machine& m) {
             // Drops --accept-any and admits a different name from the "doctor-host" that the test
             // registers.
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
        {"stand-in module",
         Nothing,
         Nothing,
         true,
         false,
         false,
         {"is an ELF shared library, which carries no Windows signature"}},
        {"stand-in module, deployed on purpose",
         Nothing,
         Nothing,
         true,
         false,
         false,
         {},
         {"--stand-in"}},
        {"untrusted module",
         Nothing,
         [](Machine& m) { e2e::WriteFile(m.ModulePath(), "MZ, but no PE image behind it", 0755); },
         true,
         false,
         false,
         {"fails the module check: not-a-module", "does not load: not an ELF shared library"},
         {"--stand-in"}},
        {"unreadable hive",
         Nothing,
         [](Machine& m) {
             ::chmod(m.HivePath().c_str(), ::geteuid() == 0 ? 0600 : 0);
             // Only the hive: the unprivileged user may read the key.
             if (::geteuid() == 0 && ::chown(m.SealPath().c_str(), 65534, 65534) != 0) {
             }
         },
         false,
         false,
         true,
         {"HKEY_LOCAL_MACHINE.reg cannot be read (Permission denied): a host running as this "
          "user finds no hive and every port is a default"}},
        {"misspelled channel key",
         Nothing,
         [](Machine& m) {
             // "IpcChanelInfo" lacks an n on purpose. The value below it is well formed, so the
             // key's name is the only thing wrong.
             m.WriteHive(
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChanelInfo]\n"
                 "\"Register\"=\"46001\"\n");
         },
         false,
         false,
         false,
         {"has no key HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo (it has "
          "hkey_local_machine\\software\\qorclient\\ipcchanelinfo): every port is a default"}},
        {"port stored as a dword",
         Nothing,
         [](Machine& m) {
             // The dword 0xb3b1 is 46001, a usable port number, yet the doctor must report the
             // default 46000: what is wrong is the type, not the number.
             m.WriteHive(
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"
                 "\"Register\"=dword:0000b3b1\n");
         },
         false,
         false,
         false,
         {"port Register in the hive is a dword, not text: the default \"46000\" applies"}},
        {"no main server",
         [](Machine& m) { m.startMainServer = false; },
         Nothing,
         false,
         false,
         false,
         {"no main server owns the mailslot \\\\.\\mailslot\\QorBus_MainServer"}},
    };
    return cases;
}

// The problems found are the case's causes, in order: each named, nothing
// else blamed.
void ExpectCauses(const Case& c, const DoctorRun& run) {
    EXPECT_EQ(run.exitCode, c.causes.empty() ? 0 : 1) << run.output;
    // Stops here on a different count, because the loop below uses one index for both lists.
    ASSERT_EQ(run.problems.size(), c.causes.size()) << run.output;
    for (size_t i = 0; i < c.causes.size(); ++i) {
        // Problem i must hold cause i, so the order is checked as well as the text.
        EXPECT_NE(run.problems[i].find(c.causes[i]), std::string::npos)
            << run.problems[i] << "\nexpected: " << c.causes[i];
        // Every cause comes with what to do about it.
        EXPECT_EQ(run.whatToDo[i].rfind("  what to do: ", 0), 0u) << run.output;
        // Asks for more than ten characters of advice after the label, so that a bare label does
        // not pass.
        EXPECT_GT(run.whatToDo[i].size(), std::string("  what to do: ").size() + 10);
    }
}

// Brings up what the case left switched on. The fields stay null for what is not started.
void StartMachine(Machine& machine) {
    if (machine.startService)
        machine.service = e2e::StartService(machine.root, machine.serviceArgs);
    if (machine.startMainServer) {
        machine.mainServer = std::make_unique<Process>(
            machine.root.Path(), std::vector<std::string>{e2e::MainServerPath()});
        // Waits until the main server says it is listening; otherwise a doctor started at once
        // could find no mailslot and report a problem the case did not make.
        ASSERT_FALSE(machine.mainServer->WaitForLine("listening").empty());
    }
}

TEST(Doctor, EachBrokenSettingIsNamedAsTheCause) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that one breakage does not reach the next. Its processes
        // end with it at the close of the loop body.
        Machine machine;
        machine.root.InstallModule(e2e::StandinModulePath(), e2e::ModuleName());
        machine.host = machine.root.InstallHost();
        // The order matters: the module and host must be in place before a case can remove or
        // replace them, and the late breakage must come after the service has read its settings.
        c.breakBeforeService(machine);
        StartMachine(machine);
        c.breakAfterService(machine);

        std::vector<std::string> argv = {kDoctor, kBound};
        argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());
        if (c.withHost) argv.insert(argv.end(), {"--host", machine.host});
        if (c.withRegister) argv.insert(argv.end(), {"--register", "doctor-host"});
        // Last, since it puts another program in front of the finished command line.
        if (c.unprivileged) argv = AsUnprivileged(machine.root, argv);
        const DoctorRun run = RunDoctor(machine.root, argv);
        ExpectCauses(c, run);
    }
}

TEST(Doctor, RelativeSystemRootIsNamed) {
    TempRoot root;
    // No service or host is set up, so other problems may follow. The test therefore looks at the
    // first problem alone and at the system root that is shown.
    const DoctorRun run = RunDoctor(root, {kDoctor}, {{"QORCLIENT_SYSTEM_ROOT", "etc-root"}});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.problems.empty()) << run.output;
    EXPECT_EQ(run.problems[0],
              "problem: QORCLIENT_SYSTEM_ROOT=\"etc-root\" is not used (not an absolute path, or "
              "a privileged program): the system root is /");
    EXPECT_NE(run.output.find("  system root        : /\n"), std::string::npos) << run.output;
}

// The module's code runs only when asked, and then in a child that the
// doctor outlives, whatever the code does on load.
TEST(Doctor, RunsNoCodeOfTheModuleUnlessAsked) {
    Machine machine;
    machine.root.InstallModule(QOR_LOAD_MARKER_MODULE, e2e::ModuleName());
    machine.host = machine.root.InstallHost();
    StartMachine(machine);
    // The evidence that the module's code ran: its path goes to the module through the
    // environment, and the file must exist afterwards just where the case says so.
    const std::string marker = machine.root.Path() + "/module-ran";
    struct LoadCase {
        std::vector<std::string> args;
        // Passed on in QOR_LOAD_MARKER_THEN and tells the module what to do once it has run; empty
        // for a plain load.
        const char* then;
        bool runs;
        const char* loads;  // the "loads" fact
    };
    // The first row passes no --load-module, so no marker may appear. The other three do load: one
    // returns but lacks entry points, one outlasts the 300 ms of kBound, and one ends with signal
    // 6, SIGABRT.
    const std::vector<LoadCase> cases = {
        {{}, "", false, "not tried: loading runs the module's code (--load-module)"},
        {{"--load-module"}, "", true, "yes; entry points missing: ipclog_set_dbg_view, "},
        {{"--load-module"}, "hang", true, "no: the module did not finish loading within 300 ms"},
        {{"--load-module"}, "abort", true, "no: the loading child was ended by signal 6"},
    };
    for (const LoadCase& c : cases) {
        // The marker is removed before each run, as the cases share one machine and a file left by
        // an earlier load would count for the next.
        SCOPED_TRACE(std::string(c.then) + (c.args.empty() ? " unasked" : " --load-module"));
        ::unlink(marker.c_str());
        std::vector<std::string> argv = {kDoctor, kBound, "--stand-in", "--host", machine.host};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto started = std::chrono::steady_clock::now();
        const DoctorRun run = RunDoctor(
            machine.root, argv, {{"QOR_LOAD_MARKER", marker}, {"QOR_LOAD_MARKER_THEN", c.then}});
        // The hanging module must cost the doctor about its bound, not the module's own time; ten
        // seconds leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(::access(marker.c_str(), F_OK) == 0, c.runs);
        EXPECT_NE(run.output.find(std::string("loads              : ") + c.loads),
                  std::string::npos)
            << run.output;
        // Even the load that succeeds ends with status 1, because of the missing entry points.
        EXPECT_EQ(run.exitCode, c.args.empty() ? 0 : 1) << run.output;
    }
}

// --json: the facts and problems of the text, as one object.
TEST(Doctor, JsonCarriesTheProblemsOfTheText) {
    Machine machine;
    machine.root.InstallModule(e2e::StandinModulePath(), e2e::ModuleName());
    machine.host = machine.root.InstallHost();
    machine.startMainServer = false;
    StartMachine(machine);
    machine.ChangeSettings(true, false);
    const std::vector<std::string> argv = {kDoctor,      kBound,       "--host",
                                           machine.host, "--register", "doctor-host"};
    const DoctorRun text = RunDoctor(machine.root, argv);
    ASSERT_EQ(text.problems.size(), 3u) << text.output;
    // The same command with one argument more, run against the same machine, so that both forms
    // describe the same state.
    std::vector<std::string> jsonArgv = argv;
    jsonArgv.push_back("--json");
    Process doctor(machine.root.Path(), jsonArgv);
    ASSERT_EQ(doctor.Wait(std::chrono::seconds(30)), 1);
    const std::string report = machine.root.Path() + "/report.json";
    e2e::WriteFile(report, doctor.Output());
    // A separate JSON parser, so the doctor's output is held to the format itself. The script pins
    // the exact keys of each object and the order of the sections, and prints the causes one per
    // line. A failed assert ends Python with a non-zero status and its reason on standard error.
    const char* reader =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "assert sorted(r) == ['exit_status', 'problems', 'sections'], sorted(r)\n"
        "assert r['exit_status'] == 1\n"
        "titles = [s['title'] for s in r['sections']]\n"
        "assert titles == ['system', 'ports', 'sealing settings', 'certificate stores',\n"
        "                  'main server', 'host', 'registration'], titles\n"
        "for s in r['sections']:\n"
        "    for f in s['facts']: assert sorted(f) == ['name', 'value'] and f['name'], f\n"
        "for p in r['problems']:\n"
        "    assert sorted(p) == ['cause', 'what_to_do'] and p['what_to_do'], p\n"
        "    print(p['cause'])\n";
    ProcessResult parsed = RunProcess({"/usr/bin/python3", "-c", reader, report});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << doctor.Output();
    std::string expected;
    // Cuts off "problem: ", which is 9 characters long, leaving the cause as the JSON carries it.
    for (const std::string& line : text.problems) expected += line.substr(9) + "\n";
    EXPECT_EQ(parsed.out, expected);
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
    // A number out of range, a value that is no number, an option without its value, an operand
    // and an unknown option. All must end with status 2, apart from the 1 that reports a problem
    // found.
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
        // The first line end is also the last character, so the message is exactly one line.
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
}

// The doctor's registration is bounded as the library's is: a reply socket
// whose answer never ends costs it no more memory than one that is silent.
TEST(Doctor, RegisterAgainstAnEndlessReplyKeepsItsMemoryBounded) {
    e2e::HostileZmtpPeer peer("REP", e2e::HostileZmtpPeer::Conduct::EndlessMessage);
    TempRoot root;
    // Runs one registration against the given port and gives the doctor's peak memory in KiB. Any
    // exit status but 1 gives -1, including a doctor that did not start or had to be killed, so
    // that a failed run is not taken for a small one.
    auto peakOfDoctor = [&root](int port, std::string* errors) {
        root.WriteRegistry({{"Register", std::to_string(port)}});
        ChildProcess doctor;
        std::vector<std::string> environment{"QORCLIENT_SYSTEM_ROOT=" + root.Path()};
        // The same environment for both runs, so that the two peaks can be compared.
        for (const auto& [name, value] : e2e::MemoryMeasuringEnv())
            environment.push_back(name + "=" + value);
        doctor.Start({kDoctor, "--timeout=2000", "--register", "doctor-host"}, environment);
        const int status = doctor.Wait(30000);
        *errors = doctor.Output() + doctor.Errors();
        return status == 1 ? doctor.PeakKib() : -1;
    };
    std::string silentOutput, endlessOutput;
    // The baseline: nothing listens on this port, so the peak is what the doctor needs without any
    // reply.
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
    // Both must be real measurements before they are subtracted; a -1 on either side would make
    // the difference meaningless.
    ASSERT_GT(silentKib, 0) << silentOutput;
    ASSERT_GT(endlessKib, 0) << endlessOutput;
    EXPECT_GE(peer.Connections(), 1);  // the doctor also looks whether anything listens
    // The peaks are in KiB, so 64 << 10 is 65536 KiB, or 64 MiB. Comparing with the baseline
    // leaves out the memory that the program and its libraries take anyway.
    EXPECT_LT(endlessKib - silentKib, 64 << 10);
    // The same 2000 ms as --timeout above, measured over the whole run: the doctor must give up on
    // the endless message early, not sit out its time.
    EXPECT_LT(tookMs, 2000) << "the doctor waited for its bound";
}

}  // namespace
