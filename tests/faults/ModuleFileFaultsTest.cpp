// The log module file as an attacker would set it up: a host whose path does
// not fit the path buffer, a module replaced between the check and the load,
// and a pipe or a folder in the module's place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/DatagramSocket.h"
#include "tests/e2e/Harness.h"
#include "trust/ModuleCheck.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kPathBufferBytes = 520;
const std::string kHostName = "qorclient-test-host";

std::string RecordFile(const TempRoot& root) { return root.Path() + "/calls.log"; }

std::vector<std::string> Records(const TempRoot& root) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(RecordFile(root)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
    return fields;
}

// The test stands in for the main server: it owns the mailslot.
platform::DatagramSocket BindMainServer(const TempRoot& root) {
    return platform::DatagramSocket::Bind(root.Path() +
                                          "/run/qorclient/mailslot/QorBus_MainServer");
}

// Called once the host has exited: whatever it sent is queued by then.
std::vector<std::string> ReportsOn(const platform::DatagramSocket& mailslot) {
    std::vector<std::string> reports;
    std::vector<char> buffer(65536);
    for (long got; (got = mailslot.Receive(buffer.data(), buffer.size(), 0)) >= 0;)
        reports.emplace_back(buffer.data(), static_cast<size_t>(got));
    return reports;
}

// A host driver at a path of exactly `length` bytes under the root (resolved,
// as the kernel reports the executable), in folders of at most 200 bytes; the
// host's own folder is 200 bytes long, so that a cut at 519 bytes of a path of
// 540 to 739 bytes falls inside its name.
std::string DeepHostPath(const TempRoot& root, size_t length) {
    const std::string base = fs::canonical(root.Path()).string() + "/deep";
    const std::string inner = "/" + std::string(199, 'i');
    const std::string tail = inner + "/" + kHostName;
    size_t fill = length - base.size() - tail.size();
    std::string path = base;
    for (char letter = 'a'; fill > 0; ++letter) {
        size_t chunk = std::min<size_t>(fill, 200);
        if (fill - chunk == 1) --chunk;  // no folder of an empty name
        path += "/" + std::string(chunk - 1, letter);
        fill -= chunk;
    }
    return path + tail;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::unique_ptr<Process> RunHostAt(TempRoot& root, const std::string& hostPath,
                                   const std::vector<std::string>& commands,
                                   const std::map<std::string, std::string>& env) {
    WriteFile(hostPath, ReadFile(HostDriverPath()), 0755);
    std::vector<std::string> args{hostPath, "--lib", LibraryPath()};
    args.insert(args.end(), commands.begin(), commands.end());
    return std::make_unique<Process>(root.Path(), args, env);
}

// Windows keeps at most 519 characters of the executable's path in the
// adapter's buffer; a path that did not fit names some other folder, so no
// module is looked for at all (as if the file were missing: no check, no
// report, no debugger line). The recording module lies in the host's own
// folder and in the folder of the cut text.
TEST(ModuleFileFaults, ExecutablePathThatDoesNotFitLoadsNoModule) {
    struct Case {
        size_t length;
        bool loads;
    };
    for (const Case& c :
         {Case{kPathBufferBytes - 1, true}, Case{kPathBufferBytes, false}, Case{600, false}}) {
        SCOPED_TRACE(c.length);
        TempRoot root;
        DebugCapture debugger(root);
        const std::string hostPath = DeepHostPath(root, c.length);
        ASSERT_EQ(hostPath.size(), c.length);
        const std::string cutFolder = FolderOf(hostPath.substr(0, kPathBufferBytes - 1));
        for (const std::string& folder : {FolderOf(hostPath), cutFolder}) {
            WriteFile(folder + "/" + ModuleName(), ReadFile(QOR_RECORDING_FULL_PATH), 0755);
        }
        auto host =
            RunHostAt(root, hostPath, {"term"}, {{"QORCLIENT_RECORD_FILE", RecordFile(root)}});
        EXPECT_EQ(host->Wait(), 0) << host->Output();
        EXPECT_TRUE(host->HasLine("term -> ")) << host->Output();
        std::vector<std::string> lines = debugger.Drain();
        if (c.loads) {
            ASSERT_FALSE(Records(root).empty());
            EXPECT_EQ(Records(root).front(), "loaded");
            // The unsigned module was checked; nobody owns the mailslot.
            EXPECT_EQ(lines, std::vector<std::string>{"SendMsgInfo CreateFile error.2"});
        } else {
            EXPECT_TRUE(Records(root).empty()) << "a module was loaded from " << cutFolder;
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

// What the preloaded swapper renames over the module path just before the
// library loads it, after the check has read the module.
enum class Swap { Module, Pipe };

std::map<std::string, std::string> SwapEnvironment(const TempRoot& root,
                                                   const std::string& source) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {
        {"LD_PRELOAD", QOR_SWAP_ON_LOAD_PATH},
        // The swapper is preloaded ahead of the sanitizer's runtime.
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
        {"QOR_SWAP_TARGET", root.HostDir() + "/" + ModuleName()},
        {"QOR_SWAP_SOURCE", source},
        {"QORCLIENT_RECORD_FILE", RecordFile(root)},
    };
}

// One host start with the swap; the checked module is the recording one.
void ExpectTheCheckedModuleIsLoaded(Swap swap) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    const std::string modulePath = root.HostDir() + "/" + ModuleName();
    const std::string checkedMd5 = GetFileMd5(modulePath);
    const std::string source = root.HostDir() + "/swap-source";
    if (swap == Swap::Module) {
        WriteFile(source, ReadFile(QOR_BARE_MODULE_PATH), 0755);
    } else {
        ASSERT_EQ(::mkfifo(source.c_str(), 0644), 0);
    }
    platform::DatagramSocket mailslot = BindMainServer(root);
    ASSERT_TRUE(mailslot.IsOpen());

    auto host = RunHost(root, {"term"}, SwapEnvironment(root, source), false);
    // A pipe opened as the module would wait for a writer for ever.
    ASSERT_EQ(host->Wait(std::chrono::seconds(20)), 0) << host->Output();
    ASSERT_TRUE(host->HasLine("swap: done")) << host->Output();
    EXPECT_TRUE(host->HasLine("term -> ")) << host->Output();
    std::vector<std::string> records = Records(root);
    ASSERT_FALSE(records.empty()) << "the swapped file was loaded, not the checked one";
    EXPECT_EQ(records.front(), "loaded");
    EXPECT_EQ(records.back(), "unloaded");

    // The report is about the checked bytes and names the module by its path.
    std::vector<std::string> reports = ReportsOn(mailslot);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> fields = SplitFields(reports[0]);
    ASSERT_EQ(fields.size(), 10u) << reports[0];
    EXPECT_EQ(fields[4], modulePath);
    EXPECT_EQ(fields[9], checkedMd5);
}

TEST(ModuleFileFaults, ModuleReplacedAfterTheCheckIsNotTheOneLoaded) {
    ExpectTheCheckedModuleIsLoaded(Swap::Module);
}

TEST(ModuleFileFaults, PipeRenamedOverTheModuleAfterTheCheckDoesNotBlock) {
    ExpectTheCheckedModuleIsLoaded(Swap::Pipe);
}

TEST(ModuleFileFaults, HundredStartsWithTheModuleSwappedBeforeLoading) {
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        ExpectTheCheckedModuleIsLoaded(run % 2 == 0 ? Swap::Module : Swap::Pipe);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

// Only a regular file is a module file; anything else at its path is taken as
// a missing one: no check, no report, no load, and the first call returns.
TEST(ModuleFileFaults, PipeOrFolderAtTheModulePathIsAMissingModule) {
    for (const char* kind : {"pipe", "folder"}) {
        SCOPED_TRACE(kind);
        TempRoot root;
        DebugCapture debugger(root);
        platform::DatagramSocket mailslot = BindMainServer(root);
        ASSERT_TRUE(mailslot.IsOpen());
        const std::string modulePath = root.HostDir() + "/" + ModuleName();
        fs::create_directories(root.HostDir());
        if (std::string(kind) == "pipe") {
            ASSERT_EQ(::mkfifo(modulePath.c_str(), 0755), 0);
        } else {
            fs::create_directory(modulePath);
        }
        auto host = RunHost(root, {"term"}, {}, false);
        ASSERT_EQ(host->Wait(std::chrono::seconds(20)), 0) << host->Output();
        EXPECT_TRUE(host->HasLine("term -> ")) << host->Output();
        EXPECT_TRUE(ReportsOn(mailslot).empty());
        EXPECT_EQ(debugger.Drain(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace e2e
