#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSigCheck = QOR_SIGCHECK_PATH;

TEST(SigCheckTool, HelpExplainsUsage) {
    ProcessResult result = RunProcess({kSigCheck, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: qorclient-sigcheck FILE [--signer NAME]", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find(QORCLIENT_EXPECTED_SIGNER), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(SigCheckTool, BadArgumentsAndUnreadableFiles) {
    char pattern[] = "/tmp/qor-sigcheck-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string file = (folder / "a.dll").string();
    std::ofstream(file) << "x";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--signer"},
        {file, "--signer"},
        {file, file},
        {file, "--verbose"},
        {(folder / "absent.dll").string()},
        {folder.string()},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::vector<std::string> argv = {kSigCheck};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("sigcheck: ", 0), 0u) << result.err;
    }
    fs::remove_all(folder);
}

}  // namespace
