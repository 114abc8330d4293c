// The library's surface as a host sees it: exactly six exports, and what they
// do before registration, after Term and on bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

std::string RecordPath(const TempRoot& root) { return root.Path() + "/calls.log"; }

std::string RunOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// The library's path goes to nm, whose lines read "address kind name". The names are compared as a
// whole set, so one export too many fails the test just as a missing one does.
TEST(Exports, LibraryExportsExactlyTheSixFunctions) {
    std::string symbols = RunOutput("nm -D --defined-only '" + LibraryPath() + "'");
    std::set<std::string> names;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // nm marks global symbols with capital letters: T is code, D, B and R are data, W and V
        // are weak. Weak ones count too, so an inline or template function that slips out of the
        // library is noticed.
        if (kind == "T" || kind == "W" || kind == "D" || kind == "B" || kind == "V" || kind == "R")
            names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Register", "SendData", "SendDataW", "SendPolicyState",
                                            "SubPolicy", "Term"}))
        << symbols;
}

// The module is installed and the service is running, so neither being absent can explain the
// refusals.
TEST(Exports, EverythingButRegisterIsRefusedBeforeRegistration) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(root);
    auto host =
        RunHost(root, {"senddata:early", "senddataw:early", "state:1:1:1:now", "subpolicy", "term"},
                {{"QORCLIENT_RECORD_FILE", RecordPath(root)}});
    // RunHost has already waited for the exit, so this returns the stored code. Refused calls do
    // not change it: the driver still ends with 0, and only its printed lines show the results.
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    for (const char* line : {"senddata:early -> false", "senddataw:early -> false",
                             "state:1:1:1:now -> false", "subpolicy -> false", "term -> false"})
        EXPECT_TRUE(host->HasLine(line)) << line << "\n" << host->Output();
    // The module records the calls made to it in this file, so a missing ipcdata_start shows that
    // no data channel was opened, not merely that no record was written.
    std::string calls = ReadFile(RecordPath(root));
    EXPECT_EQ(calls.find("ipcdata_start"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ipcdata_write"), std::string::npos) << calls;
    EXPECT_FALSE(service->HasLine("data:"));
    EXPECT_FALSE(service->HasLine("subscribe:"));
}

TEST(Exports, TermFirstLoadsAndUnloadsTheModuleOnceAndTwiceDoesNothingMore) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto host = RunHost(root, {"term", "term"}, {{"QORCLIENT_RECORD_FILE", RecordPath(root)}});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    // Comparing the whole text fixes both count and order: slot 1 closes before slot 0, and
    // anything the second term did in the module would add to the record. HasLine below could not
    // tell one term from two.
    EXPECT_EQ(ReadFile(RecordPath(root)),
              "loaded\nipclog_close\nipcdata_close slot=1\nipcdata_close slot=0\nunloaded\n");
    EXPECT_TRUE(host->HasLine("term -> false"));
}

TEST(Exports, AfterTermEveryExportRefusesAndNothingReachesTheService) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    auto service = StartService(root);
    auto host = RunHost(
        root,
        {"register:h:1", "term", "register:h:1", "senddata:late", "state:1:1:1:t", "subpolicy"},
        {{"QORCLIENT_RECORD_FILE", RecordPath(root)}});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> results;
    // Result lines are collected in order because register:h:1 appears twice with different
    // outcomes, true before term and false after it.
    for (const std::string& line : host->Lines())
        if (line.find(" -> ") != std::string::npos) results.push_back(line);
    EXPECT_EQ(results, (std::vector<std::string>{"register:h:1 -> true", "term -> false",
                                                 "register:h:1 -> false", "senddata:late -> false",
                                                 "state:1:1:1:t -> false", "subpolicy -> false"}));
    int registrations = 0;
    // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0
    // to the count.
    for (const std::string& line : service->Lines())
        registrations += line.rfind("register:", 0) == 0;
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(ReadFile(RecordPath(root)).find("ipcdata_write"), std::string::npos);
}

TEST(Exports, NegativeLengthsAndNullTextsAreRefused) {
    TempRoot root;
    auto service = StartService(root);
    // register-raw passes a real pointer with a bad length, while senddata-raw passes null. The
    // lengths -3 and 0 come after the accepted register::, so a missing registration is not what
    // refuses them.
    auto host = RunHost(root, {"register-raw:-1", "senddata-raw:5", "register::", "senddata-raw:-3",
                               "senddata-raw:0", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register-raw:-1 -> false"));
    EXPECT_TRUE(host->HasLine("register:: -> true"));  // empty texts are texts
    EXPECT_TRUE(host->HasLine("senddata-raw:5 -> false"));
    EXPECT_TRUE(host->HasLine("senddata-raw:-3 -> false"));
    // Null with length 0 is an empty record; there is no module here, so false.
    EXPECT_TRUE(host->HasLine("senddata-raw:0 -> false"));
    // The exact count also shows that the refused register-raw never reached the service.
    EXPECT_EQ(service->Lines().size(), 2u) << service->Output();  // ready + one registration
}

// The sleep keeps the process alive after the unload, so a thread still running code from the
// unmapped library would crash within it. Wait reports a death by signal as 128 plus the signal
// number, which fails the check for 0.
TEST(Exports, UnloadingWithoutTermIsClean) {
    TempRoot root;
    auto service = StartService(root);
    // The registration client outlives the unload by design: not a leak to report.
    auto host = RunHost(root, {"register:h:1", "unload", "sleep:200"},
                        {{"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("unload -> true"));
}

}  // namespace
}  // namespace e2e
