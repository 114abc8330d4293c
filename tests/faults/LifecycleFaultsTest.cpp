// Term against calls in flight, and exports called back from inside the log
// module: the built library in the scriptable host, the stand-in service, and
// log modules that record their calls or call the library back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/faults/FaultSupport.h"

namespace e2e {
namespace {

using faults::LinesStartingWith;

std::string CallsPath(const TempRoot& root) { return root.Path() + "/calls.log"; }

std::vector<std::string> CallLines(const TempRoot& root) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(CallsPath(root)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

size_t CountExactly(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
}

// A service that publishes one policy to every subscription.
std::unique_ptr<Process> StartPublishingService(TempRoot& root) {
    return StartService(root, {"--accept-any", "--policies",
                               faults::WritePolicies(root, "policies.txt", "id=4\nend\n")});
}

std::map<std::string, std::string> RecordingEnv(const TempRoot& root, int writeDelayMs) {
    return {{"QORCLIENT_RECORD_FILE", CallsPath(root)},
            {"QORCLIENT_RECORD_WRITE_DELAY_MS", std::to_string(writeDelayMs)}};
}

// OnPolicy reports a policy state while the host's main thread calls Term: Term
// waits for that send (slowed down by the module) before it unloads the module,
// and the receive loop ends.
TEST(LifecycleFaults, TermWaitsForASendThatOnPolicyMakesOnTheLoopThread) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartPublishingService(root);
    auto host = RunHost(root,
                        {"register:h:1", "onpolicy:state", "subpolicy-thread",
                         "wait-entered:1:10000", "sleep:100", "term", "join", "senddata:late"},
                        RecordingEnv(root, 400));
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> lines = host->Lines();
    const size_t sent = IndexOf(lines, "onpolicy state -> true");
    const size_t term = IndexOf(lines, "term -> false");
    ASSERT_LT(sent, lines.size()) << host->Output();
    EXPECT_LT(sent, term) << "Term returned before the send in flight\n" << host->Output();
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
    EXPECT_TRUE(host->HasLine("senddata:late -> false"));
    std::vector<std::string> calls = CallLines(root);
    EXPECT_LT(IndexOf(calls, "ipcdata_write length="), IndexOf(calls, "ipclog_close"));
    EXPECT_EQ(Count(calls, "ipclog_close"), 1u);
    EXPECT_EQ(CountExactly(calls, "unloaded"), 1u);
}

// Term called from inside OnPolicy: it ends the loop instead of waiting for
// it, and the SubPolicy call releases everything before it returns.
TEST(LifecycleFaults, TermFromOnPolicyEndsTheLoopAndSubPolicyReleasesBeforeItReturns) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartPublishingService(root);
    auto host = RunHost(root,
                        {"register:h:1", "onpolicy:term", "subpolicy-thread",
                         "wait-entered:1:10000", "join", "await-stdin", "senddata:late", "term"},
                        RecordingEnv(root, 0), false);
    ASSERT_FALSE(host->WaitForLine("join -> true", std::chrono::seconds(20)).empty())
        << host->Output();
    // Released by then, not at the host's final Term or at exit.
    std::vector<std::string> calls = CallLines(root);
    EXPECT_EQ(Count(calls, "ipclog_close"), 1u) << ReadFile(CallsPath(root));
    EXPECT_EQ(CountExactly(calls, "unloaded"), 1u);
    host->WriteStdin("go\n");
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("onpolicy term -> false"));
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
    EXPECT_TRUE(host->HasLine("senddata:late -> false"));
    EXPECT_TRUE(host->HasLine("term -> false"));
    EXPECT_EQ(Count(CallLines(root), "ipclog_close"), 1u);
}

// Parses one host's output into its cycles, each ending with "reload".
std::vector<std::vector<std::string>> Cycles(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> cycles(1);
    for (const std::string& line : lines) {
        if (line.rfind("reload -> ", 0) == 0) {
            cycles.push_back({});
            continue;
        }
        cycles.back().push_back(line);
    }
    return cycles;
}

// One host, one service, 100 times: load the library, register, run the
// loop whose OnPolicy reports a state or registers again, Term from the main
// thread at a varying moment (every third cycle from two threads at once),
// unload.
TEST(LifecycleFaults, HundredCyclesOfTermRacingOnPolicyInOneHost) {
    constexpr int kCycles = 100;
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartPublishingService(root);
    std::vector<std::string> commands;
    for (int i = 0; i < kCycles; ++i) {
        const bool twoTerms = i % 3 == 2;
        std::vector<std::string> cycle{
            i % 2 == 0 ? "onpolicy:state" : "onpolicy:register",
            "register:h:1",
            "subpolicy-thread",
            "wait-entered:" + std::to_string(i + 1) + ":10000",
            "sleep:" + std::to_string((i % 4) * 4),
        };
        if (twoTerms) cycle.push_back("term-thread");
        for (const char* last : {"term", "join", "senddata:late", "unload", "reload"})
            cycle.push_back(last);
        commands.insert(commands.end(), cycle.begin(), cycle.end());
    }
    auto host = RunHost(root, commands, RecordingEnv(root, 20), false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(150)), 0) << host->Output();

    std::vector<std::vector<std::string>> cycles = Cycles(host->Lines());
    ASSERT_EQ(cycles.size(), static_cast<size_t>(kCycles + 1));
    for (int i = 0; i < kCycles; ++i) {
        const std::vector<std::string>& lines = cycles[static_cast<size_t>(i)];
        SCOPED_TRACE("cycle " + std::to_string(i));
        EXPECT_LT(IndexOf(lines, "register:h:1 -> true"), lines.size());
        const size_t term = IndexOf(lines, "term -> false");
        ASSERT_LT(term, lines.size());
        // An export that OnPolicy got into finished before Term returned.
        const size_t inside = IndexOf(lines, "onpolicy ");
        ASSERT_LT(inside, lines.size());
        if (lines[inside].find("-> true") != std::string::npos) {
            EXPECT_LT(inside, term);
        }
        EXPECT_EQ(Count(lines, "subpolicy-thread (returned) -> false"), 1u);
        EXPECT_EQ(Count(lines, "senddata:late -> false"), 1u);
        EXPECT_EQ(Count(lines, "term-thread -> false"), i % 3 == 2 ? 1u : 0u);
    }
    std::vector<std::string> calls = CallLines(root);
    EXPECT_EQ(CountExactly(calls, "loaded"), static_cast<size_t>(kCycles));
    EXPECT_EQ(Count(calls, "ipclog_close"), static_cast<size_t>(kCycles));
    EXPECT_EQ(CountExactly(calls, "unloaded"), static_cast<size_t>(kCycles));
}

std::map<std::string, std::string> ReenterEnv(const TempRoot& root, const std::string& pairs) {
    return {{"QORCLIENT_RECORD_FILE", CallsPath(root)},
            {"QORCLIENT_REENTER", pairs},
            {"QORCLIENT_REENTER_LIBRARY", LibraryPath()}};
}

// One host whose module calls EXPORT from inside ENTRY (pair "ENTRY:EXPORT").
void RunWithAModuleCallingBack(const std::string& pair) {
    TempRoot root;
    root.InstallModule(QOR_REENTRANT_MODULE_PATH, ModuleName());
    auto service = StartService(root);
    auto host = RunHost(
        root, {"register:h:1", "senddata:a", "state:1:1:1:t", "term", "await-stdin", "term"},
        ReenterEnv(root, pair), false);
    ASSERT_FALSE(host->WaitForLine("term -> false", std::chrono::seconds(20)).empty())
        << host->Output();
    // The module's calls back, and its unloading, happened by the first Term.
    std::vector<std::string> calls = CallLines(root);
    const std::string entry = pair.substr(0, pair.find(':'));
    const std::string called = entry + ": " + pair.substr(pair.find(':') + 1) + " -> ";
    EXPECT_GE(Count(calls, called + "false"), 1u) << ReadFile(CallsPath(root));
    EXPECT_EQ(Count(calls, called + "true"), 0u) << ReadFile(CallsPath(root));
    EXPECT_EQ(CountExactly(calls, "loaded"), 1u);
    EXPECT_EQ(Count(calls, "ipclog_close"), 1u);
    EXPECT_EQ(CountExactly(calls, "unloaded"), 1u);
    host->WriteStdin("go\n");
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    for (const char* line : {"register:h:1 -> true", "senddata:a -> true", "state:1:1:1:t -> true"})
        EXPECT_TRUE(host->HasLine(line)) << line << "\n" << host->Output();
    EXPECT_EQ(CallLines(root), calls) << "the module was called after Term";
}

// A module that calls an export from inside one of its entry points gets
// false at once; the host's own calls are unaffected and the module is
// unloaded by Term, once.
TEST(LifecycleFaults, ExportsCalledFromInsideTheModuleAreRefused) {
    const std::vector<std::string> cases = {
        "load:register",  "load:term",       "start:term",      "start:senddata",
        "write:term",     "write:senddata",  "write:senddataw", "write:state",
        "write:register", "write:subpolicy", "logclose:term",   "logclose:senddata",
        "close:term",     "close:register",  "unload:term",     "unload:register",
    };
    for (const std::string& pair : cases) {
        SCOPED_TRACE(pair);
        RunWithAModuleCallingBack(pair);
    }
}

// One host, 100 times: load the library and use it through a module that
// calls back from every entry point, Term, unload.
TEST(LifecycleFaults, HundredCyclesOfAModuleCallingBackInOneHost) {
    constexpr int kCycles = 100;
    TempRoot root;
    root.InstallModule(QOR_REENTRANT_MODULE_PATH, ModuleName());
    auto service = StartService(root);
    std::vector<std::string> commands;
    for (int i = 0; i < kCycles; ++i)
        for (const char* command :
             {"register:h:1", "senddata:a", "state:1:1:1:t", "term", "unload", "reload"})
            commands.push_back(command);
    const std::string pairs =
        "load:register,start:senddata,write:senddata,write:term,write:state,logclose:term,"
        "close:register,unload:term";
    auto host = RunHost(root, commands, ReenterEnv(root, pairs), false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(150)), 0) << host->Output();
    for (const char* line : {"register:h:1 -> true", "senddata:a -> true", "state:1:1:1:t -> true",
                             "term -> false", "reload -> true"})
        EXPECT_EQ(LinesStartingWith(*host, line).size(), static_cast<size_t>(kCycles)) << line;

    // Per cycle: load 1, start 2 (one per slot), write 2 x 3, logclose 1,
    // close 2 (one per slot), unload 1.
    std::vector<std::string> calls = CallLines(root);
    EXPECT_EQ(Count(calls, " -> false"), static_cast<size_t>(13 * kCycles));
    EXPECT_EQ(Count(calls, " -> true"), 0u);
    EXPECT_EQ(CountExactly(calls, "loaded"), static_cast<size_t>(kCycles));
    EXPECT_EQ(CountExactly(calls, "unloaded"), static_cast<size_t>(kCycles));
}

// A log module whose own thread calls Term, and whose ipclog_close joins or
// waits for that thread: Term from the module's code (at once, or while its
// close runs) is false at once and changes nothing, the module is unloaded
// only once its thread has ended, and the host's Term returns. Per cycle:
// load, register, send (the module starts its thread), send again, Term,
// unload.
void RunWithAThreadedModule(const std::string& term, const std::string& wait, int cycles) {
    SCOPED_TRACE(term + "/" + wait);
    TempRoot root;
    root.InstallModule(QOR_THREADED_MODULE_PATH, ModuleName());
    auto service = StartService(root);
    std::vector<std::string> commands;
    for (int i = 0; i < cycles; ++i)
        for (const std::string& command :
             {std::string("register:h:1"), std::string("senddata:a"),
              "sleep:" + std::to_string(cycles == 1 ? 200 : (i % 3) * 3), std::string("senddata:b"),
              std::string("term"), std::string("unload"), std::string("reload")})
            commands.push_back(command);
    auto host = RunHost(root, commands,
                        {{"QORCLIENT_RECORD_FILE", CallsPath(root)},
                         {"QORCLIENT_REENTER_LIBRARY", LibraryPath()},
                         {"QORCLIENT_THREAD_TERM", term},
                         {"QORCLIENT_THREAD_WAIT", wait}},
                        false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(30 + cycles)), 0)
        << host->Output() << ReadFile(CallsPath(root));
    const auto n = static_cast<size_t>(cycles);
    EXPECT_EQ(LinesStartingWith(*host, "senddata:b -> true").size(), n) << host->Output();
    EXPECT_EQ(LinesStartingWith(*host, "term -> false").size(), n);
    std::vector<std::string> calls = CallLines(root);
    EXPECT_EQ(CountExactly(calls, "thread: term -> false"), n) << ReadFile(CallsPath(root));
    EXPECT_EQ(CountExactly(calls, wait == "join" ? "joined rc=0" : "waited"), n)
        << ReadFile(CallsPath(root));
    EXPECT_EQ(CountExactly(calls, "ipclog_close"), n);
    EXPECT_EQ(CountExactly(calls, "unloaded"), n);
    // The thread ended before the module was unloaded.
    for (size_t i = 0, unloaded = 0; i < calls.size(); ++i) {
        if (calls[i] != "unloaded") continue;
        ++unloaded;
        EXPECT_EQ(static_cast<size_t>(
                      std::count(calls.begin(), calls.begin() + long(i), "thread: term -> false")),
                  unloaded);
    }
}

TEST(LifecycleFaults, TermFromTheModulesOwnThreadNeverUnloadsItUnderThatThread) {
    for (const char* term : {"self", "close"})
        for (const char* wait : {"join", "wait"}) RunWithAThreadedModule(term, wait, 1);
}

TEST(LifecycleFaults, ThirtyCyclesOfTermFromTheModulesOwnThread) {
    for (const char* term : {"self", "close"})
        for (const char* wait : {"join", "wait"}) RunWithAThreadedModule(term, wait, 30);
}

}  // namespace
}  // namespace e2e
