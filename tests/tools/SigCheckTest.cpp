#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DatagramSocket.h"
#include "platform/DebugOutput.h"
#include "platform/Mailslot.h"
#include "tests/tools/ChildProcess.h"
#include "tests/trust/TrustFixture.h"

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
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no file given"},
        {{"--json"}, "no file given"},
        {{"--signer"}, "option '--signer' needs a value"},
        {{file, "--signer"}, "option '--signer' needs a value"},
        {{file, file}, "unexpected argument '" + file + "'"},
        {{file, "--verbose"}, "unknown option '--verbose'"},
        {{file, "--json=1"}, "option '--json' takes no value"},
        // The cause is the system's, after the file it concerns.
        {{(folder / "absent.dll").string()},
         "cannot read " + (folder / "absent.dll").string() + ": No such file or directory"},
        {{folder.string()}, "cannot read " + folder.string() + ": Is a directory"},
    };
    for (const auto& [arguments, reason] : cases) {
        std::vector<std::string> argv = {kSigCheck};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-sigcheck: " + reason, 0), 0u) << result.err;
    }
    fs::remove_all(folder);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Received(const platform::DatagramSocket& socket) {
    char byte;
    return socket.Receive(&byte, 1, 0) >= 0;
}

// The inspector under the standard certificate stores, with the mailslot and
// the debugger listening to prove that it reports nothing.
TEST(SigCheckTool, DescribesSignaturesAndVerdict) {
    trust_fixture::StoreRoot root;
    platform::DatagramSocket mailslot =
        platform::CreateMailslot("\\\\.\\mailslot\\QorBus_MainServer");
    platform::DatagramSocket debugger = platform::DatagramSocket::Bind(platform::DebugOutputPath());
    ASSERT_TRUE(mailslot.IsOpen());
    ASSERT_TRUE(debugger.IsOpen());
    struct Case {
        const char* file;
        std::vector<std::string> options;
        int exitCode;
        std::vector<std::string> lines;  // each must appear as a whole line
    };
    const std::vector<Case> cases = {
        {"sha256.dll",
         {},
         0,
         {"signature 1 of 1 (primary)", "  signer name      : QorClient Demo Publisher",
          "  signer serial    : 0a ff ", "  issuer name      : QorClient Test Code Signing CA",
          "  root name        : QorClient Test Root CA", "  digest algorithm : 1 (sha256)",
          "  trust verdict    : 0 (trusted)",
          std::string("expected signer    : ") + QORCLIENT_EXPECTED_SIGNER,
          "check              : pass"}},
        {"sha256.dll",
         {"--signer", "Other Software"},
         1,
         {"expected signer    : Other Software",
          "check              : fail (no signer name contains the expected signer)"}},
        {"nested.dll",
         {"--signer=QORCLIENT DEMO"},
         0,
         {"signature 2 of 2 (nested)", "  signer name      : Other Software Company",
          "  digest algorithm : 2 (other)", "check              : pass"}},
        {"altered.dll",
         {},
         1,
         {"  trust verdict    : 100 (not trusted)", "check              : fail (not trusted)"}},
        {"chinese.dll",
         {"--signer", "示例"},
         0,
         {"  signer name      : 示例发布者", "expected signer    : 示例",
          "check              : pass"}},
        {"unsigned.dll",
         {"--signer", ""},
         1,
         {"no signature described", "check              : fail (no signature found)"}},
    };
    for (const Case& test : cases) {
        const std::string module = trust_fixture::ModuleFile(test.file);
        std::vector<std::string> argv = {kSigCheck, module};
        argv.insert(argv.end(), test.options.begin(), test.options.end());
        SCOPED_TRACE(test.file);
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "file               : " + module);
        for (const std::string& line : test.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        EXPECT_FALSE(Received(mailslot));
        EXPECT_FALSE(Received(debugger));
    }
}

// The JSON form, read back by a real JSON parser that prints the facts a
// script would pick out of it.
TEST(SigCheckTool, JsonFormCarriesTheSameFacts) {
    trust_fixture::StoreRoot root;
    char pattern[] = "/tmp/qor-sigcheck-json-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string reader =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "assert r['file'] == sys.argv[2], r['file']\n"
        "assert len(r['md5']) == 32 and r['trusted_certs'] > 0\n"
        "facts = [r['check'], ';'.join(r['reasons']), str(len(r['signatures'])),\n"
        "         r['expected_signer']]\n"
        "for s in r['signatures']:\n"
        "    facts += [str(s['index']), s['kind'], s['signer_name'], s['issuer_name'],\n"
        "              s['signer_serial'], '%d %s' % (s['digest_algorithm'],\n"
        "              s['digest_algorithm_name']), '%d %s' % (s['trust_verdict'],\n"
        "              s['trust_verdict_name'])]\n"
        "sys.stdout.write('|'.join(facts))\n";
    const std::string signer = QORCLIENT_EXPECTED_SIGNER;
    struct Case {
        const char* file;
        std::vector<std::string> options;
        int exitCode;
        std::string facts;
    };
    const std::string ca = "QorClient Test Code Signing CA";
    const std::string demo = "QorClient Demo Publisher|" + ca + "|0a ff ";
    const std::vector<Case> cases = {
        {"sha256.dll", {}, 0, "pass||1|" + signer + "|1|primary|" + demo + "|1 sha256|0 trusted"},
        {"nested.dll",
         {"--signer", "Other Software"},
         0,
         "pass||2|Other Software|1|primary|Other Software Company|" + ca +
             "|00 c1 d2 |1 sha256|0 trusted|2|nested|" + demo + "|2 other|0 trusted"},
        {"altered.dll",
         {"--signer", "nobody at all"},
         1,
         "fail|not trusted;no signer name contains the expected signer|1|nobody at all|1|primary|" +
             demo + "|1 sha256|100 not trusted"},
        {"chinese.dll",
         {"--signer", "示例"},
         0,
         "pass||1|示例|1|primary|示例发布者|" + ca + "|10 05 |1 sha256|0 trusted"},
        {"unsigned.dll", {}, 1, "fail|no signature found|0|" + signer},
    };
    for (const Case& test : cases) {
        const std::string module = trust_fixture::ModuleFile(test.file);
        std::vector<std::string> argv = {kSigCheck, "--json", module};
        argv.insert(argv.end(), test.options.begin(), test.options.end());
        SCOPED_TRACE(test.file);
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const fs::path json = folder / "report.json";
        std::ofstream(json, std::ios::binary) << result.out;
        ProcessResult parsed =
            RunProcess({"/usr/bin/python3", "-c", reader, json.string(), module});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err << result.out;
        EXPECT_EQ(parsed.out, test.facts);
    }
    fs::remove_all(folder);
}

}  // namespace
