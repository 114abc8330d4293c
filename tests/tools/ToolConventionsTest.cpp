// What every tool of the project does alike: --help and --version on standard
// output with exit 0, a wrong option refused with exit 2 and one line on
// standard error that starts with the program's own name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ChildProcess.h"

namespace {

struct Tool {
    const char* name;
    const char* path;
};

std::vector<Tool> Tools() {
    std::vector<Tool> tools = {
        {"qorclient-service", QOR_SERVICE_PATH},
        {"qorclient-mainserver", QOR_MAINSERVER_PATH},
        {"qorclient-sigcheck", QOR_SIGCHECK_PATH},
        {"qorclient-debugview", QOR_DEBUGVIEW_PATH},
    };
#ifdef QOR_DOCTOR_PATH
    // Added only when the build defines its path, so the other tools are still tested in a build
    // without it.
    tools.push_back({"qorclient-doctor", QOR_DOCTOR_PATH});
#endif
    return tools;
}

TEST(ToolConventions, VersionNamesTheToolAndTheProjectVersion) {
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        ProcessResult result = RunProcess({tool.path, "--version"});
        EXPECT_EQ(result.exitCode, 0);
        // Compares the whole output, so an extra line or a missing final newline fails too.
        EXPECT_EQ(result.out, std::string(tool.name) + " " + QORCLIENT_PROJECT_VERSION + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(ToolConventions, HelpShowsUsageAndTheCommonOptions) {
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        for (const char* help : {"--help", "-h"}) {
            ProcessResult result = RunProcess({tool.path, help});
            EXPECT_EQ(result.exitCode, 0);
            // Searching backwards from position 0 can only match at the very start. The space
            // after the name keeps a longer program name from passing.
            EXPECT_EQ(result.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u)
                << result.out;
            EXPECT_NE(result.out.find("--version"), std::string::npos);
            EXPECT_NE(result.out.find("Exit status: 0 "), std::string::npos);
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST(ToolConventions, WrongOptionIsOneLineUnderTheToolsName) {
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        // An unknown option, an unknown one with a value, and a known one given a value it does
        // not take.
        for (const char* wrong : {"--no-such-option", "--no-such-option=1", "--version=2"}) {
            ProcessResult result = RunProcess({tool.path, wrong});
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind(std::string(tool.name) + ": ", 0), 0u) << result.err;
            // The first newline must be the last character, which means exactly one complete line.
            // With empty output both sides would be npos and agree; the prefix check before this
            // one catches that case.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        }
    }
}

}  // namespace
