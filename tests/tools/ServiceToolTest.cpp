#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SealSettings.h"
#include "tests/tools/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = QOR_SERVICE_PATH;
constexpr int kGuardMs = 20000;

TEST(ServiceTool, HelpExplainsUsage) {
    ProcessResult result = RunProcess({kService, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("usage: qorclient-service [options]\n", 0), 0u) << result.out;
    for (const char* option : {"--accept ID", "--policies FILE", "--reply MODE", "--omit KEY"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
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
        fs::create_directories(root_ / "etc/qorclient");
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

    // Runs the service; it must exit 2 with one line naming the reason.
    void ExpectRefused(const std::vector<std::string>& arguments, const std::string& reason) {
        std::vector<std::string> argv = {kService};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProcessResult result =
            RunProcess(argv, {"QORCLIENT_SYSTEM_ROOT=" + root_.string()}, kGuardMs);
        EXPECT_EQ(result.exitCode, 2) << result.out;
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-service: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    }

    fs::path root_;
};

TEST_F(ServiceRefusals, BadArguments) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus", "x"}, "unknown option: --bogus"},
        {{"--accept"}, "--accept"},
        {{"stray"}, "stray"},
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
    std::ofstream(bad) << "id=1\nnot a pair\nend\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(root_ / "absent.txt").string(), "cannot read " + (root_ / "absent.txt").string()},
        // A folder opens like a file; it must not pass for an empty policy list.
        {root_.string(), "cannot read " + root_.string()},
        {bad.string(), "expected key=value: not a pair"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        ExpectRefused({"--policies", file}, reason);
    }
}

TEST_F(ServiceRefusals, MissingOrExposedSealingKey) {
    ASSERT_EQ(::chmod(KeyPath().c_str(), 0644), 0);
    ExpectRefused({}, "readable or writable by others");
    fs::remove(KeyPath());
    ExpectRefused({}, KeyPath() + " is missing");
}

}  // namespace
