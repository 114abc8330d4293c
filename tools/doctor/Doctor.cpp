// qorclient-doctor: what a host on this machine would find, each fact with
// where it came from, and the cause of whatever stands in the way. It changes
// nothing and reports nothing to the main server.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "channels/CChannelContext.h"
#include "channels/CRegister.h"
#include "channels/CSendData.h"
#include "logmodule/IpcLogAdapter.h"
#include "logmodule/IpcLogModuleAbi.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModuleFile.h"
#include "platform/ProcessInfo.h"
#include "platform/Registry.h"
#include "platform/SealSettings.h"
#include "platform/SystemRoot.h"
#include "platform/TextConvert.h"
#include "tools/common/CommandLine.h"
#include "tools/common/DisplayText.h"
#include "tools/doctor/Registration.h"
#include "trust/ModuleCheck.h"
#include "trust/ModuleInspection.h"
#include "verifier/SystemStores.h"

namespace {

constexpr const char* kProgram = "qorclient-doctor";
constexpr const char* kHiveFile = "etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg";

struct Options {
    std::string host;
    std::string registerId;
    bool registerGiven = false;
    std::string hostVersion = "doctor";
    int boundMs = CRegister::kReplyTimeoutMs;
};

std::string UsageText() {
    return "usage: qorclient-doctor [--host EXECUTABLE] [--register ID [--host-version TEXT]]\n"
           "                        [--timeout MS]\n"
           "Shows what a host on this machine finds: the system root and registry hive,\n"
           "each channel port and where it comes from, the sealing settings file as the\n"
           "calling user sees it (the secret is never shown) and the certificate stores.\n"
           "Each problem found is named on a \"problem:\" line. Nothing is changed and\n"
           "nothing is sent to the main server.\n"
           "  --host EXECUTABLE    also the log module that EXECUTABLE would load: its\n"
           "                       path, whether it loads, and the module check's result\n"
           "  --register ID        also one real registration as ID, naming the cause of\n"
           "                       a failure\n"
           "  --host-version TEXT  the version text sent with --register (default \"doctor\")\n"
           "  --timeout MS         bound of each wait of --register (default " +
           std::to_string(CRegister::kReplyTimeoutMs) +
           ", the library's)\n"
           "  --help               show this text\n"
           "  --version            show the program's version\n"
           "Environment: QORCLIENT_SYSTEM_ROOT moves the system root (default /).\n"
           "Exit status: 0 no problem found, 1 a problem found, 2 bad arguments.\n";
}

bool ParseBound(const std::string& value, int* bound, std::string* why) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || parsed < 1 || parsed > 600000)
        return *why = "'" + value + "' is not a number of milliseconds from 1 to 600000", false;
    *bound = static_cast<int>(parsed);
    return true;
}

tools::Parsed ParseOptions(int argc, char** argv, Options* options, std::string* why) {
    const std::vector<tools::Option> known = {
        {"host", true,
         [options](const std::string& value, std::string*) {
             options->host = value;
             return true;
         }},
        {"register", true,
         [options](const std::string& value, std::string*) {
             options->registerId = value;
             return options->registerGiven = true;
         }},
        {"host-version", true,
         [options](const std::string& value, std::string*) {
             options->hostVersion = value;
             return true;
         }},
        {"timeout", true,
         [options](const std::string& value, std::string* refused) {
             return ParseBound(value, &options->boundMs, refused);
         }},
    };
    std::vector<std::string> operands;
    return tools::ParseCommandLine(argc, argv, known, 0, &operands, why);
}

// Fact lines on standard output, problems collected and listed at the end.
class Report {
public:
    void Section(const std::string& title) { std::printf("%s\n", title.c_str()); }
    void Fact(const std::string& name, const std::string& value) {
        std::printf("  %-18s : %s\n", name.c_str(), value.c_str());
    }
    void Problem(const std::string& text) { problems_.push_back(text); }
    int Finish() const {
        for (const std::string& problem : problems_) std::printf("problem: %s\n", problem.c_str());
        std::printf("%zu problem%s found\n", problems_.size(), problems_.size() == 1 ? "" : "s");
        return problems_.empty() ? tools::kExitOk : tools::kExitFailure;
    }

private:
    std::vector<std::string> problems_;
};

std::string Quoted(const std::string& text) { return "\"" + DisplayText(text) + "\""; }

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// --- the system root and the hive ---

void CheckRoot(Report& report) {
    report.Section("system");
    report.Fact("system root", platform::SystemRoot());
    const std::string hive = platform::SystemPath(kHiveFile);
    struct stat status {};
    if (::stat(hive.c_str(), &status) != 0) {
        report.Fact("hive", hive + " (" + tools::ErrnoText(errno) + "; every port is a default)");
    } else if (static_cast<size_t>(status.st_size) > platform::kHiveFileLimit) {
        report.Fact("hive", hive + " (over " + std::to_string(platform::kHiveFileLimit) +
                                " bytes: read as no hive)");
        report.Problem("the hive " + hive + " is too large to be read");
    } else {
        report.Fact("hive", hive);
    }
    platform::RegistryKey key;
    report.Fact("channel key",
                std::string(CChannelContext::kChannelKey) +
                    (key.Open(CChannelContext::kChannelKey) ? "" : " (not in the hive)"));
}

// --- the channel ports ---

// Where the text of a channel's registry value came from, when it did not
// give the port: the reason the default applies.
std::string HiveSource(const platform::RegistryKey& key, const char* name) {
    platform::RegistryValue value;
    if (!key.IsOpen() || !key.QueryValue(name, &value)) return "default";
    std::optional<std::string> text =
        platform::ReadRegistryText(CChannelContext::kChannelKey, name);
    if (!text)
        return "default: the hive's value has type " + std::to_string(value.type) + ", no text";
    if (text->empty()) return "default: the hive's value is empty";
    return "hive";
}

void CheckPorts(Report& report) {
    report.Section("ports");
    platform::RegistryKey key;
    key.Open(CChannelContext::kChannelKey);
    for (const char* name : {"Register", "Policy", "PolicyState", "Data"}) {
        std::string port = CChannelContext::GetChannelPort(name);
        std::string source = HiveSource(key, name);
        if (port.empty()) {
            port = CSendData::kDefaultDataPort;
            source = "the data sender's default";
        }
        const bool valid = CChannelContext::IsValidPort(port);
        report.Fact(name, Quoted(port) + " (" + source + ")" + (valid ? " valid" : " NOT A PORT"));
        if (!valid)
            report.Problem("port " + std::string(name) + ": " + Quoted(port) + " (" + source +
                           ") is not a port: decimal 1 to 65535 expected");
    }
    report.Fact("note", "once registered, the policy, data and policy state ports are the reply's");
}

// --- the sealing settings ---

void CheckSealSettings(Report& report) {
    report.Section("sealing settings");
    const std::string path = platform::SealSettingsPath();
    report.Fact("file", path);
    report.Fact("checked for",
                "uid " + std::to_string(::geteuid()) + ", gid " + std::to_string(::getegid()));
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        report.Fact("exists", "no (" + tools::ErrnoText(errno) + ")");
        report.Problem("sealing settings " + path + ": " + tools::ErrnoText(errno) +
                       ": no registration or policy can be sealed or opened");
        return;
    }
    report.Fact("exists", S_ISREG(status.st_mode) ? "yes" : "yes, but not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    report.Fact("readable", fd >= 0 ? "yes" : "no (" + tools::ErrnoText(errno) + ")");
    if (fd >= 0) ::close(fd);
    report.Fact("mode", ModeText(status.st_mode) + ", owner uid " + std::to_string(status.st_uid) +
                            ", group gid " + std::to_string(status.st_gid));
    platform::SealSettings settings;
    std::string why;
    const bool loaded = platform::LoadSealSettings(&settings, &why);
    sodium_memzero(&settings, sizeof(settings));  // only whether it loads is shown
    report.Fact("format", loaded ? "ok: a key and a nonce (not shown)" : "refused: " + why);
    if (!loaded) report.Problem("sealing settings refused: " + why);
}

// --- the certificate stores ---

// What the module check itself reads (one store reader for the library and
// every tool): certificates counted, not files; every file or PEM block
// skipped named with why.
std::string FindingText(const verifier::StoreFinding& finding) {
    std::string text = std::filesystem::path(finding.file).filename().string();
    if (finding.entry > 0) text += " (entry " + std::to_string(finding.entry) + ")";
    text += " (" + std::string(verifier::StoreFindingId(finding.kind));
    if (!finding.detail.empty()) text += ": " + finding.detail;
    return DisplayText(text + ")");
}

void CheckStore(Report& report, const verifier::SystemStores& stores, const char* name) {
    const std::string folder = stores.Folder(name);
    if (!stores.Exists(name)) {
        report.Fact(std::string("store ") + name, folder + " (missing: an empty store)");
        return;
    }
    std::vector<std::string> skipped;
    std::vector<std::string> kept;
    for (const verifier::StoreFinding& finding : stores.Findings()) {
        if (finding.store != name) continue;
        (finding.skipped ? skipped : kept).push_back(FindingText(finding));
    }
    report.Fact(std::string("store ") + name,
                folder + ": " + std::to_string(stores.Store(name).Certificates().size()) +
                    " certificate(s), " + std::to_string(skipped.size()) + " skipped");
    for (const std::string& text : skipped) report.Fact("  skipped", text);
    for (const std::string& text : kept) report.Fact("  kept", text);
}

void CheckStores(Report& report) {
    report.Section("certificate stores");
    const verifier::SystemStores stores = verifier::SystemStores::Load();
    for (const char* name : verifier::SystemStores::kListed) CheckStore(report, stores, name);
    CheckStore(report, stores, verifier::SystemStores::kDisallowed);
}

// --- the log module of a host ---

// 32 or 64 from an ELF file's class byte; nullopt when it is no ELF file.
std::optional<int> ElfWordBits(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char ident[5] = {};
    const ssize_t got = ::read(fd, ident, sizeof(ident));
    ::close(fd);
    if (got != 5 || ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return std::nullopt;
    if (ident[4] == 1) return 32;
    if (ident[4] == 2) return 64;
    return std::nullopt;
}

bool SystemIs64Bit() {
    std::optional<uint16_t> architecture = platform::NativeProcessorArchitecture();
    return architecture && (*architecture == platform::kArchitectureAmd64 ||
                            *architecture == platform::kArchitectureIa64);
}

std::string JoinedNames(const SignInfoList& records) {
    std::string names;
    for (const SignInfo& record : records) {
        std::size_t converted = 0;
        names += DisplayText(platform::GbkToUtf8(record.signerName, &converted)) + ";";
    }
    return names;
}

void CheckModuleTrust(Report& report, const std::string& modulePath) {
    // The same inspection the module check makes: one read, one decode, and
    // the reason the trust layer gives beside the verdict.
    ModuleInspection inspection = InspectModule(modulePath);
    const SignInfoList& records = inspection.records;
    const std::string expected = IpcLogAdapter::ExpectedSigner();
    const bool passed = SignaturesPass(records, expected);
    report.Fact("signature found", records.empty() ? "false" : "true");
    report.Fact("trust verdict",
                records.empty() ? "(none)" : std::to_string(records.front().trustVerdict));
    report.Fact("signer names", records.empty() ? "(none)" : JoinedNames(records));
    std::size_t converted = 0;
    report.Fact("expected signer",
                Quoted(platform::GbkToUtf8(expected, &converted)) +
                    (AnySignerMatches(records, expected) ? " (matched)" : " (no match)"));
    report.Fact("module check", passed ? "pass" : "fail");
    if (passed) return;
    const TrustReason reason = DecisionReason(inspection, expected);
    std::string why = reason.id + ": " + reason.text;
    if (!reason.certificate.empty()) why += " (certificate " + reason.certificate + ")";
    report.Fact("reason", why);
    if (!reason.advice.empty()) report.Fact("what to do", reason.advice);
    report.Problem("log module " + modulePath + " fails the module check: " + why +
                   " (a host reports this to the main server and loads the module anyway)");
}

// Loads the module here, as the library would, when this program can: a
// module of another word size only loads into a host of that size.
void CheckModuleLoads(Report& report, platform::ModuleFile file, int moduleBits) {
    const int ownBits = static_cast<int>(sizeof(void*) * 8);
    if (moduleBits != ownBits) {
        report.Fact("loads", "not tried: a " + std::to_string(moduleBits) +
                                 "-bit module does not load into this " + std::to_string(ownBits) +
                                 "-bit program");
        return;
    }
    const std::string path = file.Path();
    platform::DynamicLibrary module;
    if (!module.Open(std::move(file))) {
        const char* error = ::dlerror();
        const std::string cause = error != nullptr ? DisplayText(error) : "refused by the loader";
        report.Fact("loads", "no: " + cause);
        report.Problem("log module " + path + " does not load: " + cause);
        return;
    }
    std::string missing;
    for (size_t entry = 0; entry < kLogModuleEntryCount; ++entry)
        if (module.Symbol(kIpcLogEntryPoints[entry]) == nullptr)
            missing += std::string(missing.empty() ? "" : ", ") + kIpcLogEntryPoints[entry];
    report.Fact("loads", missing.empty() ? "yes, every entry point bound"
                                         : "yes; entry points missing: " + missing);
    for (const char* needed :
         {kIpcLogEntryPoints[kEntryIpcDataStart], kIpcLogEntryPoints[kEntryIpcDataWrite]})
        if (module.Symbol(needed) == nullptr)
            report.Problem("log module " + path + " lacks " + needed +
                           ": data and policy state sends will be false");
}

const char* ModuleStateText(platform::ModuleFile::State state) {
    switch (state) {
        case platform::ModuleFile::State::NotFound:
            return "missing";
        case platform::ModuleFile::State::NotRegular:
            return "not a regular file (taken as missing)";
        case platform::ModuleFile::State::Unreadable:
            return "not readable";
        default:
            return "found";
    }
}

void CheckHost(Report& report, const std::string& host) {
    report.Section("host");
    report.Fact("executable", host);
    char resolved[PATH_MAX];
    if (::realpath(host.c_str(), resolved) == nullptr) {
        report.Problem("host " + host + ": " + tools::ErrnoText(errno));
        return;
    }
    // The library looks beside the executable the process runs, links resolved.
    const std::string executable = resolved;
    const std::optional<int> hostBits = ElfWordBits(executable);
    if (!hostBits) {
        report.Problem("host " + host + " is not an ELF executable this doctor can read");
        return;
    }
    const bool takesX64 = *hostBits == 64 && SystemIs64Bit();
    const std::string modulePath = executable.substr(0, executable.rfind('/')) + "/" +
                                   (takesX64 ? "ipclogx64.dll" : "ipclog.dll");
    report.Fact("word size", std::to_string(*hostBits) + "-bit");
    report.Fact("log module", modulePath);
    platform::ModuleFile file = platform::ModuleFile::Open(modulePath);
    report.Fact("module file", ModuleStateText(file.GetState()));
    if (!file.IsOpen()) {
        report.Problem("log module " + modulePath + " is " + ModuleStateText(file.GetState()) +
                       ": every SendData, SendDataW and SendPolicyState of this host will be "
                       "false");
        return;
    }
    CheckModuleTrust(report, modulePath);
    const std::optional<int> moduleBits = ElfWordBits(modulePath);
    if (!moduleBits) {
        report.Fact("loads", "no: not an ELF shared library");
        report.Problem("log module " + modulePath + " does not load: not an ELF shared library");
    } else if (*moduleBits != *hostBits) {
        report.Fact("loads", "no: a " + std::to_string(*moduleBits) + "-bit module for a " +
                                 std::to_string(*hostBits) + "-bit host");
        report.Problem("log module " + modulePath + " is " + std::to_string(*moduleBits) +
                       "-bit and the host " + std::to_string(*hostBits) + "-bit: it will not load");
    } else {
        CheckModuleLoads(report, std::move(file), *moduleBits);
    }
}

// --- one registration ---

void CheckRegistration(Report& report, const Options& options) {
    using Step = doctor::RegistrationOutcome::Step;
    report.Section("registration");
    report.Fact("id", Quoted(options.registerId));
    const doctor::RegistrationOutcome outcome =
        doctor::RegisterOnce(options.registerId, options.hostVersion, options.boundMs);
    const std::string from = "port " + Quoted(outcome.port);
    std::string result;
    switch (outcome.step) {
        case Step::Accepted:
            report.Fact("result", "accepted by " + from);
            report.Fact("offered ports", outcome.detail);
            return;
        case Step::SettingsRefused:
            result = "not sent: the sealing settings are refused: " + outcome.detail;
            break;
        case Step::PortInvalid:
            result = "not sent: the registration " + from + " is not a port";
            break;
        case Step::NotSealed:
            result =
                "the request could not be built or sealed (an identifier or version over "
                "65535 bytes, or no memory)";
            break;
        case Step::NotSent:
            result = "the request could not be sent to " + from + " within " +
                     std::to_string(options.boundMs) + " ms";
            break;
        case Step::NoReply:
            result = "no reply within " + std::to_string(options.boundMs) + " ms from " + from +
                     (doctor::SomethingListens(outcome.port)
                          ? ": something listens there but did not answer"
                          : ": nothing listens there (no service, or the wrong port)");
            break;
        case Step::DoesNotOpen:
            result = "the reply from " + from +
                     " does not open: the sealing key or nonce differs from the service's";
            break;
        case Step::DoesNotDecode:
            result = "the reply from " + from + " opens but is no registration reply";
            break;
        case Step::Rejected:
            result = "rejected by the service on " + from;
            break;
    }
    report.Fact("result", result);
    report.Problem("registration as " + Quoted(options.registerId) + ": " + result);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string why;
    const int done =
        tools::FinishParse(ParseOptions(argc, argv, &options, &why), kProgram, UsageText(), why);
    if (done >= 0) return done;
    Report report;
    CheckRoot(report);
    CheckPorts(report);
    CheckSealSettings(report);
    CheckStores(report);
    if (!options.host.empty()) CheckHost(report, options.host);
    if (options.registerGiven) CheckRegistration(report, options);
    std::fflush(stdout);
    return report.Finish();
}
