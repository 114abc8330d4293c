// qorclient-doctor: what a host on this machine would find, each fact with
// where it came from, and the cause of whatever stands in the way. It changes
// nothing and reports nothing to the main server.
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
#include "platform/AsciiText.h"
#include "platform/Mailslot.h"
#include "platform/ModuleFile.h"
#include "platform/ProcessInfo.h"
#include "platform/Registry.h"
#include "platform/SealSettings.h"
#include "platform/SystemRoot.h"
#include "platform/TextConvert.h"
#include "platform/posix/RegistryHive.h"
#include "tools/common/CommandLine.h"
#include "tools/common/DisplayText.h"
#include "tools/doctor/ModuleLoadProbe.h"
#include "tools/doctor/Registration.h"
#include "tools/doctor/Report.h"
#include "trust/ModuleCheck.h"
#include "trust/ModuleInspection.h"
#include "verifier/SystemStores.h"

namespace {

// Runs a fixed series of checks and records the results in one Report: Fact for what was found,
// Problem for what stands in the way together with what to do about it. main parses the options
// into Options, then passes the same Report through the root and hive, ports, sealing settings,
// certificate stores and main server checks. The host check follows only with a non-empty --host,
// and the registration only with --register. A check that meets an obstacle records it and
// returns, so the checks after it still run. Report::Finish supplies the exit code at the end.
constexpr const char* kProgram = "qorclient-doctor";
constexpr const char* kHiveRoot = "HKEY_LOCAL_MACHINE";

// Filled by the callbacks in ParseOptions and only read after that. standIn and loadModule are
// looked at only inside CheckHost, so without --host they change nothing.
struct Options {
    std::string host;
    std::string registerId;
    // Kept apart from registerId so that an empty identifier, as in "--register=", still asks for
    // a registration. The host has no such flag: an empty one counts as not given.
    bool registerGiven = false;
    std::string hostVersion = "doctor";
    // Bounds the waits of both RegisterOnce and ProbeModuleLoad. It starts at the library's own
    // reply timeout, so a default run waits as long as the library is set to.
    int boundMs = CRegister::kReplyTimeoutMs;
    bool json = false;
    bool standIn = false;     // the deployment uses the stand-in log module
    bool loadModule = false;  // run the module's code, in a child process
};

// Built at run time rather than held as a constant because the default timeout is inserted from
// CRegister::kReplyTimeoutMs. The text therefore follows the library when that number changes.
std::string UsageText() {
    return "usage: qorclient-doctor [--host EXECUTABLE [--stand-in] [--load-module]]\n"
           "                        [--register ID [--host-version TEXT]] [--timeout MS]\n"
           "                        [--json]\n"
           "Shows what a host on this machine finds: the system root and registry hive,\n"
           "each channel port and where it comes from, the sealing settings file as the\n"
           "calling user sees it (the secret is never shown) and the certificate stores.\n"
           "Each problem found is named on a \"problem:\" line, followed by what to do.\n"
           "Nothing is changed and nothing is sent to the main server.\n"
           "  --host EXECUTABLE    also the log module that EXECUTABLE would load: its\n"
           "                       path, its word size and the module check's result,\n"
           "                       read from the file without running any of its code\n"
           "  --stand-in           the deployment uses the stand-in log module on purpose:\n"
           "                       a module that carries no Windows signature (an ELF\n"
           "                       library, as the stand-in always is) is then a note,\n"
           "                       not a problem\n"
           "  --load-module        also load the module, as a host would, in a child\n"
           "                       process, and bind its entry points. RISK: loading runs\n"
           "                       the module's code as the calling user (as root, with\n"
           "                       root's rights), whatever the module check said; use it\n"
           "                       only for a module you trust\n"
           "  --register ID        also one real registration as ID, naming the cause of\n"
           "                       a failure\n"
           "  --host-version TEXT  the version text sent with --register (default \"doctor\")\n"
           "  --timeout MS         bound of each wait of --register and of --load-module\n"
           "                       (default " +
           std::to_string(CRegister::kReplyTimeoutMs) +
           ", the library's)\n"
           "  --json               the same facts and problems as one JSON object\n"
           "  --help               show this text\n"
           "  --version            show the program's version\n"
           "Environment: QORCLIENT_SYSTEM_ROOT moves the system root (default /).\n"
           "Exit status: 0 no problem found, 1 a problem found, 2 bad arguments.\n";
}

// Writes *bound only on success; a refusal sets *why and leaves the earlier bound in place.
bool ParseBound(const std::string& value, int* bound, std::string* why) {
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so it has to be
    // cleared first or an older error would refuse a good number.
    errno = 0;
    const long parsed = std::strtol(value.c_str(), &end, 10);
    // Empty text needs its own test, because strtol then stops at the terminating zero just as it
    // does after a whole number. "250ms" is refused since parsing stops at "m", "0" falls below
    // the range, and "600000" is the largest value taken.
    if (value.empty() || *end != '\0' || errno != 0 || parsed < 1 || parsed > 600000)
        return *why = "'" + value + "' is not a number of milliseconds from 1 to 600000", false;
    *bound = static_cast<int>(parsed);
    return true;
}

// Each callback writes straight into *options through the captured pointer, so options given
// before a bad one may already be stored when the result is Bad. The caller must look at the
// result before it uses them.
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
             // The assignment yields true, which is also the callback's "accepted" answer. The
             // flag options below use the same form.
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
        {"json", false,
         [options](const std::string&, std::string*) { return options->json = true; }},
        {"stand-in", false,
         [options](const std::string&, std::string*) { return options->standIn = true; }},
        {"load-module", false,
         [options](const std::string&, std::string*) { return options->loadModule = true; }},
    };
    // Required by ParseCommandLine but never filled with use here: the limit of 0 operands makes a
    // stray argument an error.
    std::vector<std::string> operands;
    return tools::ParseCommandLine(argc, argv, known, 0, &operands, why);
}

using doctor::Report;

// For text from outside, such as an option, an environment variable or the hive. DisplayText runs
// before the quotes are added, so a line end in the value shows as \x0A and cannot break the
// report line.
std::string Quoted(const std::string& text) { return "\"" + DisplayText(text) + "\""; }

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. A
// regular file's 0100640 gives "0640", and the largest result, "7777", fits the buffer.
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// --- the system root and the hive ---

// The keys under the channel key's parent that the hive does have, for a
// misspelled name: "(it has ...\\ipcchanelinfo)".
std::string SiblingKeys(const platform::RegistryHive& hive) {
    // Lowered because the hive is searched by lower-case key names; CheckHive does the same before
    // it calls HiveHasKey.
    const std::string channelKey = platform::LowerAscii(CChannelContext::kChannelKey);
    // Keeps the trailing backslash, so for a key a\b\c the parent is "a\b\" and a key such as
    // a\bc\d does not match. Without a backslash in the name, npos + 1 wraps to 0 and the parent
    // is empty, which matches every non-empty key.
    const std::string parent = channelKey.substr(0, channelKey.rfind('\\') + 1);
    std::string found;
    // rfind with position 0 can only match at the start, which makes it a prefix test. Deeper keys
    // share the prefix and are listed too, while the size test leaves out an entry that is the
    // bare prefix itself.
    for (const auto& entry : hive)
        if (entry.first.rfind(parent, 0) == 0 && entry.first.size() > parent.size())
            found += (found.empty() ? "" : ", ") + entry.first;
    // Empty when no key shares the parent; CheckHive then leaves out the "it has" part.
    return found;
}

// Each state but Read reports and returns, so the search for the channel key below runs only on a
// hive that was really read.
void CheckHive(Report& report) {
    const platform::HiveReading reading = platform::ReadRegistryHive(kHiveRoot);
    const std::string& hive = reading.path;
    using State = platform::HiveReading::State;
    // A missing hive is a fact without a problem, as the default ports then apply. The other
    // states that yield no hive are problems, because a file is there whose settings go unused.
    switch (reading.state) {
        case State::Missing:
            report.Fact("hive",
                        hive + " (" + tools::ErrnoText(ENOENT) + "; every port is a default)");
            return;
        case State::TooLarge:
            report.Fact("hive", hive + " (over " + std::to_string(platform::kHiveFileLimit) +
                                    " bytes: read as no hive)");
            report.Problem("the hive " + hive + " is too large to be read: every port is a default",
                           "keep only the qorclient keys in it (a hive is read only up to " +
                               std::to_string(platform::kHiveFileLimit) + " bytes)");
            return;
        case State::NotRegular:
            report.Fact("hive", hive + " (not a regular file: read as no hive)");
            report.Problem("the hive " + hive +
                               " is not a regular file: every host finds no hive and every port "
                               "is a default",
                           "put the hive there as a plain text file");
            return;
        case State::Unreadable:
            report.Fact("hive", hive + " (unreadable: " + tools::ErrnoText(reading.error) + ")");
            report.Problem("the hive " + hive + " cannot be read (" +
                               tools::ErrnoText(reading.error) +
                               "): a host running as this user finds no hive and every port is "
                               "a default",
                           "let the hosts' users read it (it holds no secret): chmod a+r " + hive +
                               ", and a+x on its folders");
            return;
        case State::Read:
            break;
    }
    report.Fact("hive", hive);
    // Only the key's presence is settled here. Its values are judged one by one in CheckPorts,
    // which is why a hive with the key but no port values raises no problem at this point.
    if (platform::HiveHasKey(reading.hive, platform::LowerAscii(CChannelContext::kChannelKey))) {
        report.Fact("channel key", CChannelContext::kChannelKey);
        return;
    }
    // A misspelled key looks the same to a host as no key at all, so the names that do exist under
    // the same parent are shown beside the one expected.
    const std::string others = SiblingKeys(reading.hive);
    report.Fact("channel key", std::string(CChannelContext::kChannelKey) + " (not in the hive)");
    report.Problem("the hive " + hive + " has no key " + CChannelContext::kChannelKey +
                       (others.empty() ? "" : " (it has " + others + ")") +
                       ": every port is a default",
                   std::string("name the key exactly [") + CChannelContext::kChannelKey + "]");
}

// Comes first in main because the root decides where the other system files are looked for; a
// wrong root explains many of the later findings.
void CheckRoot(Report& report) {
    report.Section("system");
    report.Fact("system root", platform::SystemRoot());
    // Holds the setting's text only when it was given and not used. It is quoted through
    // DisplayText because it comes from the environment.
    if (std::optional<std::string> ignored = platform::IgnoredSystemRootSetting()) {
        report.Problem("QORCLIENT_SYSTEM_ROOT=" + Quoted(*ignored) +
                           " is not used (not an absolute path, or a privileged program): the "
                           "system root is /",
                       "give QORCLIENT_SYSTEM_ROOT an absolute path, or unset it");
    }
    CheckHive(report);
}

// --- the channel ports ---

// A value type as the export format writes it.
std::string TypeText(uint32_t type) {
    // The wording has to fit after both "the hive's value is" and "in the hive is", since
    // HiveSource and CheckPorts put it into those sentences. An unlisted type falls back to its
    // number, as in "of type 7".
    switch (type) {
        case platform::kRegDword:
            return "a dword";
        case platform::kRegQword:
            return "a qword";
        case platform::kRegBinary:
            return "binary (hex:)";
        case platform::kRegMultiSz:
            return "a multi-string (hex(7):)";
        default:
            return "of type " + std::to_string(type);
    }
}

// Where the text of a channel's registry value came from, when it did not
// give the port: the reason the default applies.
struct PortSource {
    // Goes into the report in parentheses after the port, for example "hive" or "default: the
    // hive's value is empty".
    std::string text;
    // Empty in every other case, so CheckPorts can use it as the sign that a value was stored with
    // the wrong type.
    std::string otherType;  // the value's type, when it is there but no text
};

// Explains a port rather than choosing it: the port itself comes from
// CChannelContext::GetChannelPort. The tests run from "no such value" through "not text" to "empty
// text", and what passes them all is taken as the hive's own.
PortSource HiveSource(const platform::RegistryKey& key, const char* name) {
    platform::RegistryValue value;
    // IsOpen is asked first because the channel key may be missing, in which case there is no
    // value to query.
    if (!key.IsOpen() || !key.QueryValue(name, &value)) return {"default", ""};
    std::optional<std::string> text =
        platform::ReadRegistryText(CChannelContext::kChannelKey, name);
    // The value exists at this point, so no text means that its type is another one. The type is
    // returned twice: inside the sentence for the fact, and alone for the problem line.
    if (!text) {
        const std::string type = TypeText(value.type);
        return {"default: the hive's value is " + type + ", not text", type};
    }
    if (text->empty()) return {"default: the hive's value is empty", ""};
    return {"hive", ""};
}

// Gives one fact per channel and at most one problem. The port shown is the one the library's own
// lookup returns, so the report agrees with what a host would use.
void CheckPorts(Report& report) {
    report.Section("ports");
    platform::RegistryKey key;
    // The result of opening is not tested here, since HiveSource checks IsOpen and names the
    // default.
    key.Open(CChannelContext::kChannelKey);
    for (const char* name : {"Register", "Policy", "PolicyState", "Data"}) {
        std::string port = CChannelContext::GetChannelPort(name);
        PortSource source = HiveSource(key, name);
        // An empty port means the channel lookup has nothing to offer, so the data sender's
        // default is shown and judged instead. Only the source text is replaced; a wrong value
        // type found by HiveSource is still reported below.
        if (port.empty()) {
            port = CSendData::kDefaultDataPort;
            source.text = "the data sender's default";
        }
        const bool valid = CChannelContext::IsValidPort(port);
        report.Fact(name,
                    Quoted(port) + " (" + source.text + ")" + (valid ? " valid" : " NOT A PORT"));
        // Validity is judged before the type, so a port that cannot be used is reported as such
        // even if its value also has the wrong type. A hive text of "70000" ends up here, being
        // above 65535, whereas a dword leads to the branch below as long as the default that
        // replaces it is valid.
        if (!valid)
            report.Problem("port " + std::string(name) + ": " + Quoted(port) + " (" + source.text +
                               ") is not a port: decimal 1 to 65535 expected",
                           "store a decimal port from 1 to 65535 as text, in quotes: \"" +
                               std::string(name) + "\"=\"PORT\"");
        else if (!source.otherType.empty())
            report.Problem("port " + std::string(name) + " in the hive is " + source.otherType +
                               ", not text: the default " + Quoted(port) + " applies",
                           "store the port as a text value, in quotes: \"" + std::string(name) +
                               "\"=\"PORT\"");
    }
    // The values above are only the starting point: a successful registration brings its own ports
    // for three of the four channels, and Register is the one that stays.
    report.Fact("note", "once registered, the policy, data and policy state ports are the reply's");
}

// --- the sealing settings ---

void CheckSealSettings(Report& report) {
    // Looks at the file twice over: first with plain system calls, to show existence, access and
    // mode as separate facts, then through the library's loader, whose verdict alone decides
    // whether the format is a problem.
    report.Section("sealing settings");
    const std::string path = platform::SealSettingsPath();
    report.Fact("file", path);
    // Effective ids are shown because the system judges file access by them. The answer holds for
    // this user only; a host that runs as another user may fare differently.
    report.Fact("checked for",
                "uid " + std::to_string(::geteuid()) + ", gid " + std::to_string(::getegid()));
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        report.Fact("exists", "no (" + tools::ErrnoText(errno) + ")");
        report.Problem("sealing settings " + path + ": " + tools::ErrnoText(errno) +
                           ": no registration or policy can be sealed or opened",
                       "put the service's sealing settings there (the same file it reads: a "
                       "line key= with 64 hex digits and a line nonce= with 16), mode 0640, "
                       "readable by the hosts' group");
        return;
    }
    // Another kind of file is only noted here and the checks go on; whether it can be used is left
    // to the loader.
    report.Fact("exists", S_ISREG(status.st_mode) ? "yes" : "yes, but not a regular file");
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO. The descriptor is
    // closed again at once, as only the success of the open matters.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    report.Fact("readable", fd >= 0 ? "yes" : "no (" + tools::ErrnoText(errno) + ")");
    if (fd >= 0) ::close(fd);
    report.Fact("mode", ModeText(status.st_mode) + ", owner uid " + std::to_string(status.st_uid) +
                            ", group gid " + std::to_string(status.st_gid));
    platform::SealSettings settings;
    std::string why;
    // A real load by the library's own reader, so its rules need not be repeated here. On refusal
    // its reason in why serves both the fact and the problem.
    const bool loaded = platform::LoadSealSettings(&settings, &why);
    sodium_memzero(&settings, sizeof(settings));  // only whether it loads is shown
    report.Fact("format", loaded ? "ok: a key and a nonce (not shown)" : "refused: " + why);
    if (!loaded)
        report.Problem("sealing settings refused: " + why,
                       "make it a small regular file, not readable by others and not writable "
                       "by group or others (chmod 0640), readable by this user, with the key= "
                       "and nonce= lines the service reads");
}

// --- the certificate stores ---

// What the module check itself reads (one store reader for the library and
// every tool): certificates counted, not files; every file or PEM block
// skipped named with why.
std::string FindingText(const verifier::StoreFinding& finding) {
    // Only the file's name is kept, since the store's folder is already on the line above. With an
    // entry number and a detail the result has the form "NAME (entry 2) (KIND: DETAIL)"; an entry
    // of 0 is left out.
    std::string text = std::filesystem::path(finding.file).filename().string();
    if (finding.entry > 0) text += " (entry " + std::to_string(finding.entry) + ")";
    text += " (" + std::string(verifier::StoreFindingId(finding.kind));
    if (!finding.detail.empty()) text += ": " + finding.detail;
    // The whole line goes through DisplayText because the file name and the detail may hold bytes
    // that do not suit a terminal.
    return DisplayText(text + ")");
}

// Reports facts only. A missing store or a skipped certificate never raises a problem here; if it
// matters for a module, CheckModuleTrust names it as the reason for the failed check.
void CheckStore(Report& report, const verifier::SystemStores& stores, const char* name) {
    const std::string folder = stores.Folder(name);
    if (!stores.Exists(name)) {
        report.Fact(std::string("store ") + name, folder + " (missing: an empty store)");
        return;
    }
    std::vector<std::string> skipped;
    std::vector<std::string> kept;
    // The findings of all the stores come in one list, so those of the other stores are passed
    // over. The rest are split by whether the certificate was skipped or kept in spite of the
    // finding.
    for (const verifier::StoreFinding& finding : stores.Findings()) {
        if (finding.store != name) continue;
        (finding.skipped ? skipped : kept).push_back(FindingText(finding));
    }
    // The first number counts certificates in the loaded store and the second counts findings, so
    // the two need not add up to the number of files in the folder.
    report.Fact(std::string("store ") + name,
                folder + ": " + std::to_string(stores.Store(name).Certificates().size()) +
                    " certificate(s), " + std::to_string(skipped.size()) + " skipped");
    for (const std::string& text : skipped) report.Fact("  skipped", text);
    for (const std::string& text : kept) report.Fact("  kept", text);
}

void CheckStores(Report& report) {
    report.Section("certificate stores");
    // Loaded once and shared by the calls below, so that all the stores are shown from the same
    // reading.
    const verifier::SystemStores stores = verifier::SystemStores::Load();
    for (const char* name : verifier::SystemStores::kListed) CheckStore(report, stores, name);
    // The disallowed store is reported by a call of its own, after the listed ones.
    CheckStore(report, stores, verifier::SystemStores::kDisallowed);
}

// --- the main server ---

// Opening the mailslot connects to its owner and sends nothing.
void CheckMainServer(Report& report) {
    report.Section("main server");
    uint32_t error = 0;
    // The socket is closed when slot goes out of scope, so the connection lasts no longer than
    // this check.
    platform::DatagramSocket slot = platform::OpenMailslot(kMainServerMailslot, &error);
    if (slot.IsOpen()) {
        report.Fact("mailslot", std::string(kMainServerMailslot) + " (owned)");
        return;
    }
    const std::string cause = tools::ErrnoText(static_cast<int>(error));
    report.Fact("mailslot", std::string(kMainServerMailslot) + " (not owned: " + cause + ")");
    // The loss concerns the report of a failed module check, not the sending of data, and the text
    // says so to keep the two apart.
    report.Problem(std::string("no main server owns the mailslot ") + kMainServerMailslot + " (" +
                       cause + "): the report of a failed module check is lost",
                   "start the main server (systemctl start qorclient-mainserver), under the "
                   "same system root as the hosts");
}

// --- the log module of a host ---

// 32 or 64 from an ELF file's class byte; nullopt when it is no ELF file.
std::optional<int> ElfWordBits(const std::string& path) {
    // O_NONBLOCK matters because the path comes from the user: opening a FIFO would otherwise wait
    // for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char ident[5] = {};
    const ssize_t got = ::read(fd, ident, sizeof(ident));
    ::close(fd);
    // Fewer than five bytes means there is no class byte to judge, so a short file counts as no
    // ELF file. The four bytes compared are the ELF magic number.
    if (got != 5 || ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return std::nullopt;
    // The fifth byte is the ELF class: 1 for 32-bit and 2 for 64-bit files. Another value gives
    // nullopt, just as a file that is not ELF does.
    if (ident[4] == 1) return 32;
    if (ident[4] == 2) return 64;
    return std::nullopt;
}

// Ends each name with a semicolon, the last one too, so two signers give "A;B;". The names are
// held in GBK and must be converted before DisplayText, which would show most of their bytes as
// \xNN.
std::string JoinedNames(const SignInfoList& records) {
    std::string names;
    for (const SignInfo& record : records) {
        // An output GbkToUtf8 asks for; the count is not used.
        std::size_t converted = 0;
        names += DisplayText(platform::GbkToUtf8(record.signerName, &converted)) + ";";
    }
    return names;
}

// An ELF library carries no Windows signature, as the stand-in module never
// does: the check fails for that reason alone.
void ReportUnsignedElf(Report& report, const std::string& modulePath, bool standIn) {
    // One wording for the fact and the problem, written so that it also reads well after "log
    // module PATH is".
    const std::string what =
        "an ELF shared library, which carries no Windows signature (as the stand-in log module "
        "never does)";
    report.Fact("module kind", what);
    // Only the problem is held back. The fact "module check: fail" has already been reported by
    // CheckModuleTrust, and the note explains it.
    if (standIn) {
        report.Fact("note",
                    "--stand-in: the failed check is expected of the stand-in module; "
                    "each host still reports it to the main server");
        return;
    }
    report.Problem("log module " + modulePath + " is " + what +
                       ": it fails the module check, and each host reports that to the main "
                       "server and loads it anyway",
                   "install the signed module as shipped; a deployment that uses the stand-in "
                   "module on purpose checks with --stand-in");
}

// Reports the facts of the check first, in the same form for pass and fail, and looks for a reason
// only after a failure. It does not stop CheckHost: a module that fails here is still examined for
// loading, as a host would load it anyway.
void CheckModuleTrust(Report& report, const std::string& modulePath, bool standIn) {
    // The same inspection the module check makes: one read, one decode, and
    // the reason the trust layer gives beside the verdict.
    ModuleInspection inspection = InspectModule(modulePath);
    const SignInfoList& records = inspection.records;
    const std::string expected = IpcLogAdapter::ExpectedSigner();
    // Judged on the raw signer text. The conversion to UTF-8 below is for display alone and must
    // not feed the comparison.
    const bool passed = SignaturesPass(records, expected);
    report.Fact("signature found", records.empty() ? "false" : "true");
    // Shows the verdict of the first record only, while the signer names cover all of them.
    report.Fact("trust verdict",
                records.empty() ? "(none)" : std::to_string(records.front().trustVerdict));
    report.Fact("signer names", records.empty() ? "(none)" : JoinedNames(records));
    std::size_t converted = 0;
    report.Fact("expected signer",
                Quoted(platform::GbkToUtf8(expected, &converted)) +
                    (AnySignerMatches(records, expected) ? " (matched)" : " (no match)"));
    report.Fact("module check", passed ? "pass" : "fail");
    if (passed) return;
    // Both conditions are needed. An ELF file that does carry a signature record goes on to the
    // general reason below, and so does an unsigned file of another format.
    if (records.empty() && ElfWordBits(modulePath))
        return ReportUnsignedElf(report, modulePath, standIn);
    // Taken from the same inspection as the verdict, so the reason and the result speak of the
    // same bytes even if the file is replaced meanwhile.
    const TrustReason reason = DecisionReason(inspection, expected);
    std::string why = reason.id + ": " + reason.text;
    if (!reason.certificate.empty()) why += " (certificate " + reason.certificate + ")";
    report.Fact("reason", why);
    // The advice from the trust layer is preferred because it fits the particular reason; the
    // general sentence fills in when there is none.
    report.Problem("log module " + modulePath + " fails the module check: " + why +
                       " (a host reports this to the main server and loads the module anyway)",
                   reason.advice.empty() ? "install the module as shipped" : reason.advice);
}

// Loads the module as the library would, in a child process, when asked:
// a module of another word size only loads into a host of that size.
void CheckModuleLoads(Report& report, platform::ModuleFile file, int moduleBits, int boundMs) {
    // Pointer size in bits: 8 bytes make 64 and 4 bytes make 32. The child process has this
    // program's word size, so a 32-bit module with its 32-bit host cannot be tried from a 64-bit
    // doctor.
    const int ownBits = static_cast<int>(sizeof(void*) * 8);
    if (moduleBits != ownBits) {
        report.Fact("loads", "not tried: a " + std::to_string(moduleBits) +
                                 "-bit module does not load into this " + std::to_string(ownBits) +
                                 "-bit program");
        return;
    }
    // Must be copied before the next line moves file into the probe; the messages below still need
    // the path.
    const std::string path = file.Path();
    const doctor::ModuleLoadResult loaded = doctor::ProbeModuleLoad(std::move(file), boundMs);
    using Outcome = doctor::ModuleLoadResult::Outcome;
    // Splits the failures for the advice: Refused points to a module built for another system,
    // while the other outcomes are laid to the module's own code.
    if (loaded.outcome != Outcome::Loaded) {
        const std::string cause = DisplayText(loaded.cause);
        report.Fact("loads", "no: " + cause);
        report.Problem("log module " + path + " does not load: " + cause,
                       loaded.outcome == Outcome::Refused
                           ? "install a module built for this system and word size"
                           : "the module's own code failed while loading: install the module as "
                             "shipped");
        return;
    }
    // Missing entry points do not make the load a failure. All of them are listed in the fact, but
    // only the two looked for below raise a problem.
    std::string missing;
    for (const std::string& name : loaded.missing) missing += (missing.empty() ? "" : ", ") + name;
    report.Fact("loads", missing.empty() ? "yes, every entry point bound"
                                         : "yes; entry points missing: " + missing);
    // These two carry the data and policy state sends. The names come from the shared entry point
    // table, so they match the ones the probe reports as missing.
    for (const char* needed :
         {kIpcLogEntryPoints[kEntryIpcDataStart], kIpcLogEntryPoints[kEntryIpcDataWrite]})
        if (std::find(loaded.missing.begin(), loaded.missing.end(), needed) != loaded.missing.end())
            report.Problem("log module " + path + " lacks " + needed +
                               ": data and policy state sends will be false",
                           "install the module as shipped: it exports every entry point");
}

// The phrases must fit after "log module PATH is", where CheckHost uses them, as well as standing
// alone as a fact. States without a case of their own read as "found".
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

// Where the package qorclient-standin-module puts the stand-in for a host.
std::string StandinModulePath(int hostBits, const std::string& moduleName) {
    // Used only inside advice; nothing checks that the file exists. A 64-bit host gives
    // /usr/lib/x86_64-linux-gnu/qorclient/ plus the module's name, and any other width the i386
    // folder.
    return std::string(hostBits == 64 ? "/usr/lib/x86_64-linux-gnu" : "/usr/lib/i386-linux-gnu") +
           "/qorclient/" + moduleName;
}

// Goes from the executable to its word size, from there to the module's name and path, and then to
// trust and loading. Each step needs the one before it, so a failure to find the host, its word
// size or its module ends the check.
void CheckHost(Report& report, const Options& options) {
    const std::string& host = options.host;
    report.Section("host");
    report.Fact("executable", host);
    char resolved[PATH_MAX];
    // With links resolved, a link /usr/bin/app to /opt/app/app makes the search use /opt/app. The
    // result is absolute and so always holds the slash that the folder is cut at below.
    if (::realpath(host.c_str(), resolved) == nullptr) {
        report.Problem("host " + host + ": " + tools::ErrnoText(errno),
                       "give the path of the host's executable");
        return;
    }
    // The library looks beside the executable the process runs, links resolved.
    const std::string executable = resolved;
    // A script also stops here: the word size, and with it the module's name, depends on the real
    // program and not on what starts it.
    const std::optional<int> hostBits = ElfWordBits(executable);
    if (!hostBits) {
        report.Problem("host " + host + " is not an ELF executable this doctor can read",
                       "give the path of the host's executable, not a script that starts it");
        return;
    }
    const bool system64 = platform::SystemIs64Bit();
    // The second argument is true only for a 32-bit host on a 64-bit system. The library's own
    // naming function is used so that the doctor looks for the same file name as a host.
    const std::string moduleName =
        IpcLogAdapter::ModuleFileNameFor(system64, system64 && *hostBits == 32);
    const std::string modulePath = executable.substr(0, executable.rfind('/')) + "/" + moduleName;
    report.Fact("word size", std::to_string(*hostBits) + "-bit");
    report.Fact("log module", modulePath);
    platform::ModuleFile file = platform::ModuleFile::Open(modulePath);
    report.Fact("module file", ModuleStateText(file.GetState()));
    // Without an open module there is nothing to inspect or load, so the trust and loading checks
    // are left out and the sends that will fail are named instead.
    if (!file.IsOpen()) {
        report.Problem("log module " + modulePath + " is " + ModuleStateText(file.GetState()) +
                           ": every SendData, SendDataW and SendPolicyState of this host will be "
                           "false",
                       "copy the log module for a " + std::to_string(*hostBits) +
                           "-bit host there, readable by the host's user: the module as "
                           "shipped, or the stand-in from the package qorclient-standin-module (" +
                           StandinModulePath(*hostBits, moduleName) + ")");
        return;
    }
    // Runs before the word sizes are compared, so one run can report both a failed module check
    // and a module that will not load.
    CheckModuleTrust(report, modulePath, options.standIn);
    // Read from the module's own header, because a file with the right name may still be built for
    // another width.
    const std::optional<int> moduleBits = ElfWordBits(modulePath);
    const std::string copyIt =
        "copy the " + std::to_string(*hostBits) +
        "-bit module there (the stand-in: " + StandinModulePath(*hostBits, moduleName) + ")";
    // The tests narrow step by step: no ELF file, then the wrong width for the host, then not
    // asked to load. The real load is reached only by an ELF module whose width equals the host's,
    // with --load-module given.
    if (!moduleBits) {
        report.Fact("loads", "no: not an ELF shared library");
        report.Problem("log module " + modulePath + " does not load: not an ELF shared library",
                       copyIt);
    } else if (*moduleBits != *hostBits) {
        report.Fact("loads", "no: a " + std::to_string(*moduleBits) + "-bit module for a " +
                                 std::to_string(*hostBits) + "-bit host");
        report.Problem("log module " + modulePath + " is " + std::to_string(*moduleBits) +
                           "-bit and the host " + std::to_string(*hostBits) +
                           "-bit: it will not load",
                       copyIt);
    } else if (!options.loadModule) {
        report.Fact("loads", "not tried: loading runs the module's code (--load-module)");
    } else {
        // The open file is handed over here and must not be used afterwards. The width is passed
        // on because it can still differ from this program's own.
        CheckModuleLoads(report, std::move(file), *moduleBits, options.boundMs);
    }
}

// --- one registration ---

void CheckRegistration(Report& report, const Options& options) {
    using Step = doctor::RegistrationOutcome::Step;
    // The only check that asks the service for something. A success returns from inside the
    // switch; the failures fill result and whatToDo and share the two report lines at the end.
    report.Section("registration");
    report.Fact("id", Quoted(options.registerId));
    // Everything below is drawn from this one outcome: the step it stopped at, the port it used
    // and a detail that is read only for the accepted and settings-refused steps.
    const doctor::RegistrationOutcome outcome =
        doctor::RegisterOnce(options.registerId, options.hostVersion, options.boundMs);
    const std::string from = "port " + Quoted(outcome.port);
    // Ready to paste into a shell: port 9000 gives ss -ltnp 'sport = :9000'. It is not used when
    // the port is invalid, where the filter would make no sense.
    const std::string whoListens =
        "see which program owns the port (ss -ltnp 'sport = :" + outcome.port + "')";
    std::string result;
    std::string whatToDo;
    // The steps follow a registration from settings to answer, so each one implies that the
    // earlier ones went well. A new step needs its own case, as result and whatToDo start out
    // empty.
    switch (outcome.step) {
        case Step::Accepted:
            report.Fact("result", "accepted by " + from);
            report.Fact("offered ports", outcome.detail);
            return;
        case Step::SettingsRefused:
            result = "not sent: the sealing settings are refused: " + outcome.detail;
            whatToDo = "fix the sealing settings as named above";
            break;
        case Step::PortInvalid:
            result = "not sent: the registration " + from + " is not a port";
            whatToDo = "store the service's registration port as text under \"Register\"";
            break;
        case Step::NotSealed:
            result =
                "the request could not be built or sealed (an identifier or version over "
                "65535 bytes, or no memory)";
            whatToDo = "register with an identifier and a version of at most 65535 bytes each";
            break;
        case Step::NotSent:
            result = "the request could not be sent to " + from + " within " +
                     std::to_string(options.boundMs) + " ms";
            whatToDo = "something on the port takes no requests: " + whoListens +
                       "; if it is qorclient-service, restart it";
            break;
        case Step::NoReply:
            // Silence alone does not tell a stuck program from an absent one, so the port is
            // probed as well. The answer selects both the cause and the advice: look at the owner
            // of the port, or start the service.
            result = "no reply within " + std::to_string(options.boundMs) + " ms from " + from +
                     (doctor::SomethingListens(outcome.port)
                          ? ": something listens there but did not answer"
                          : ": nothing listens there (no service, or the wrong port)");
            whatToDo = doctor::SomethingListens(outcome.port)
                           ? whoListens +
                                 "; if it is qorclient-service, restart it, else give "
                                 "the service and the hive another port"
                           : "start the service (systemctl start qorclient-service), or store "
                             "the port it binds under \"Register\"";
            break;
        case Step::DoesNotOpen:
            // Something did answer, so the port and the connection work. What remains is a key or
            // nonce that differs, hence the advice to share one file and restart the service.
            result = "the reply from " + from +
                     " does not open: the sealing key or nonce differs from the service's";
            whatToDo =
                "give the host the service's key: the same seal.key for both, then restart the "
                "service (systemctl restart qorclient-service) so that it reads it";
            break;
        case Step::DoesNotDecode:
            // Opening proves that both sides share the key and nonce, so the advice turns to which
            // program is on the port instead of to the settings.
            result = "the reply from " + from + " opens but is no registration reply";
            whatToDo = "the program on the port is not the service: " + whoListens;
            break;
        case Step::Rejected:
            result = "rejected by the service on " + from;
            whatToDo = "let the service accept " + Quoted(options.registerId) +
                       " (its --accept list, or --accept-any)";
            break;
    }
    // The short fact and the full problem carry the same result text, so the report section and
    // the problem list cannot disagree.
    report.Fact("result", result);
    report.Problem("registration as " + Quoted(options.registerId) + ": " + result, whatToDo);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string why;
    // FinishParse takes why by reference, so it sees the text that ParseOptions writes whatever
    // the order in which the arguments are evaluated.
    const int done =
        tools::FinishParse(ParseOptions(argc, argv, &options, &why), kProgram, UsageText(), why);
    // A result of 0 or more is an exit code, after --help, --version or a bad argument. Only -1
    // goes on, so no check runs and no Report is made in the other cases.
    if (done >= 0) return done;
    Report report(options.json);
    // The order runs from general to particular: the root and hive explain wrong ports, and the
    // sealing settings explain a registration that fails later on.
    CheckRoot(report);
    CheckPorts(report);
    CheckSealSettings(report);
    CheckStores(report);
    CheckMainServer(report);
    if (!options.host.empty()) CheckHost(report, options);
    // Last, so that the causes a failed registration may have are already in the report when its
    // result is added.
    if (options.registerGiven) CheckRegistration(report, options);
    std::fflush(stdout);
    return report.Finish();
}
