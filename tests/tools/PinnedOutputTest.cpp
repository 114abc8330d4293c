// qorclient-sigcheck's text and JSON on every fixture, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PinnedText.h"
#include "tests/tools/ChildProcess.h"
#include "tests/trust/TrustFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSigCheck = QOR_SIGCHECK_PATH;
const fs::path kPins = fs::path(QOR_PINNED_DIR) / "sigcheck";

std::string Md5sum(const std::string& path) {
    const ProcessResult result = RunProcess({"/usr/bin/md5sum", "-b", "--", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out.substr(0, 32);
}

// openssl's "sha1 Fingerprint=2C:10:..." as the tool prints a thumbprint.
std::string Thumbprint(const std::string& pem) {
    const ProcessResult result =
        RunProcess({"/usr/bin/openssl", "x509", "-noout", "-fingerprint", "-sha1", "-in", pem});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string hex;
    for (char c : result.out.substr(result.out.find('=') + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return hex;
}

// The placeholders every fixture shares: where things are, and the freshly
// made certificates' thumbprints.
pinned::Values CommonValues(const trust_fixture::StoreRoot& root) {
    pinned::Values values = {{"files", trust_fixture::FixtureRoot() + "/files"},
                             {"stores", root.Path()}};
    for (const auto& entry : fs::directory_iterator(trust_fixture::FixtureRoot() + "/pki")) {
        // A chain file begins with its leaf: the leaf's own file names it.
        const std::string stem = entry.path().stem().string();
        const bool chain = stem.size() > 6 && stem.rfind("-chain") == stem.size() - 6;
        if (entry.path().extension() != ".pem" || chain) continue;
        values.emplace_back("sha1:" + entry.path().stem().string(),
                            Thumbprint(entry.path().string()));
    }
    return values;
}

std::vector<std::string> FixtureFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(trust_fixture::FixtureRoot() + "/files")) {
        if (entry.path().extension() == ".token") continue;
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PinnedOutput, SigCheckTextAndJsonOnEveryFixture) {
    trust_fixture::StoreRoot root;
    const pinned::Values common = CommonValues(root);
    const std::vector<std::string> names = FixtureFiles();
    ASSERT_GT(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string module = trust_fixture::ModuleFile(name);
        pinned::Values values = common;
        values.emplace_back("md5", Md5sum(module));
        for (const char* form : {"txt", "json"}) {
            std::vector<std::string> argv = {kSigCheck, module};
            if (std::string(form) == "json") argv.push_back("--json");
            const ProcessResult result = RunProcess(argv, {"TZ=UTC"});
            const std::string exitLine = "exit " + std::to_string(result.exitCode) + "\n";
            pinned::ExpectPinned(kPins / (name + "." + form), exitLine + result.out + result.err,
                                 values);
        }
    }
}

}  // namespace
