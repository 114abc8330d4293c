/*
 * Runs the signature-checking command-line tool as a child process against signed and damaged
 * sample modules, and compares its exit code, standard output and standard error with what is
 * expected. The expected exit codes are 0 for a passing check, 1 for a failing one and 2 for
 * arguments or files the tool cannot use, where output stays empty and one line goes to standard
 * error. Text output is cut into lines and compared line by line, while JSON output is written to
 * a file and read back by a short Python script. Certificate stores come from a fixture object
 * that has to be set up before the tool starts and stay alive while it runs. The later tests build
 * their own files, some of them sparse, shrinking or very large, to check how the tool reads its
 * input.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test that does not scan the rest of the text.
    EXPECT_EQ(result.out.rfind("usage: qorclient-sigcheck FILE [--signer NAME]", 0), 0u)
        << result.out;
    // The help has to name the signer expected when no --signer is given; where in the text it
    // appears is left open.
    EXPECT_NE(result.out.find(QORCLIENT_EXPECTED_SIGNER), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(SigCheckTool, BadArgumentsAndUnreadableFiles) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, and
    // the folder path can be taken from it only after the call.
    char pattern[] = "/tmp/qor-sigcheck-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string file = (folder / "a.dll").string();
    // One byte is enough: the file only has to exist, so that the cases that pass it fail on their
    // arguments and not on a missing file. The temporary stream closes at the end of the
    // statement, before the tool is started.
    std::ofstream(file) << "x";
    // Each pair holds the arguments after the program name and the beginning of the message
    // expected after the "qorclient-sigcheck: " prefix.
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
        // back() on an empty vector is undefined, so the case without arguments gets a label of
        // its own.
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // This must stop the test: for empty text, find returns npos and size() - 1 wraps round to
        // the same value, so the next check would pass with no message at all.
        ASSERT_FALSE(result.err.empty());
        // The first newline must also be the last character, which means exactly one line,
        // properly ended. For "x\n" both sides are 1; for "x\ny\n" they are 1 and 3, and the check
        // fails.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-sigcheck: " + reason, 0), 0u) << result.err;
    }
    fs::remove_all(folder);
}

// Splits on newlines and drops them. Text that ends in a newline gives no extra empty entry, an
// empty line in the middle is kept, and empty text gives an empty vector. Trailing spaces survive,
// and the expected serial lines such as "0a ff " depend on that.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Tells whether a datagram was waiting and takes it off the socket. One byte of buffer is enough
// because only the arrival counts, and a result of 0, an empty datagram, counts as an arrival too.
bool Received(const platform::DatagramSocket& socket) {
    char byte;
    return socket.Receive(&byte, 1, 0) >= 0;
}

// The inspector under the standard certificate stores, with the mailslot and
// the debugger listening to prove that it reports nothing.
TEST(SigCheckTool, DescribesSignaturesAndVerdict) {
    trust_fixture::StoreRoot root;
    // Both sockets are opened before the first run, so that anything the tool sent to either would
    // have a listener.
    platform::DatagramSocket mailslot =
        platform::CreateMailslot("\\\\.\\mailslot\\QorBus_MainServer");
    platform::DatagramSocket debugger = platform::DatagramSocket::Bind(platform::DebugOutputPath());
    // Without two open sockets the later checks that nothing was received would prove nothing.
    ASSERT_TRUE(mailslot.IsOpen());
    ASSERT_TRUE(debugger.IsOpen());
    struct Case {
        const char* file;
        std::vector<std::string> options;
        int exitCode;
        std::vector<std::string> lines;  // each must appear as a whole line
    };
    // The expected signer is matched as a part of a signer name, without regard to case, and any
    // signature may supply it. In nested.dll the primary signer is Other Software Company, so
    // "QORCLIENT DEMO" can match only the nested signature's "QorClient Demo Publisher". The cases
    // also use both spellings of the option, "--signer NAME" and "--signer=NAME".
    const std::vector<Case> cases = {
        {"sha256.dll",
         {},
         0,
         {"signature 1 of 1 (primary)", "  signer name            : QorClient Demo Publisher",
          "  signer serial          : 0a ff ",
          "  issuer name            : QorClient Test Code Signing CA",
          "  issuer's issuer name   : QorClient Test Root CA",
          "  digest algorithm       : 1 (sha256)", "  trust verdict          : 0 (trusted)",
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
         {"signature 2 of 2 (nested)", "  signer name            : Other Software Company",
          "  digest algorithm       : 2 (other)", "check              : pass"}},
        {"altered.dll",
         {},
         1,
         {"  trust verdict          : 100 (not trusted)",
          "check              : fail (not trusted)"}},
        {"chinese.dll",
         {"--signer", "示例"},
         0,
         {"  signer name            : 示例发布者", "expected signer    : 示例",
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
        // Guards the access to the first line below, which would be undefined if the tool had
        // printed nothing.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "file               : " + module);
        // Expected lines are compared whole, spaces included, but may appear in any order and
        // among others; only the file line above has a fixed place.
        for (const std::string& line : test.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        // Checked inside the loop, so that a stray message is reported under the case whose run
        // sent it.
        EXPECT_FALSE(Received(mailslot));
        EXPECT_FALSE(Received(debugger));
    }
}

// The record's "root" fields are the issuer's issuer; on a four-level chain
// that is an intermediate in no store, so its serial and expiry are empty
// while the chain's real top, a root in ROOT, is named beside them. With
// neither root in ROOT, both missing roots are named: the time stamp's and
// the signature's.
TEST(SigCheckTool, NamesTheChainTopAndEveryMissingRoot) {
    struct Case {
        const char* file;
        bool roots;  // ROOT holds the test root and the time-stamping root
        int exitCode;
        std::vector<std::string> lines;
        std::vector<std::string> json;  // members of the --json form
    };
    // Builds a detail line as the tool prints it: two spaces, the name padded to 22 characters,
    // then " : ". "issuer name" has 11 characters and gets 11 spaces of padding, while "issuer's
    // issuer serial" fills the 22 exactly. The value is appended outside the buffer, so its length
    // is not limited, and an empty one leaves a line that ends in a space.
    const auto line = [](const char* name, const std::string& value) {
        char label[64];
        std::snprintf(label, sizeof(label), "  %-22s : ", name);
        return label + value;
    };
    // The text lines are looked up one by one, so the order of the two missing roots is not
    // checked there. The JSON member is a single string, which fixes the order in the array: the
    // signature's root first, then the time stamp's.
    const std::vector<Case> cases = {
        {"deep.dll",
         true,
         0,
         {line("issuer name", "QorClient Test Issuing CA"),
          line("issuer's issuer name", "QorClient Test Policy CA"),
          line("issuer's issuer serial", ""), line("issuer's issuer expiry", ""),
          line("chain top name", "QorClient Test Root CA"), line("chain top serial", "01 "),
          line("chain top store", "ROOT"), "check              : pass"},
         {"\"issuer_issuer_name\": \"QorClient Test Policy CA\"", "\"issuer_issuer_serial\": \"\"",
          "\"chain_top_name\": \"QorClient Test Root CA\"", "\"chain_top_serial\": \"01 \"",
          "\"chain_top_store\": \"ROOT\"", "\"missing_roots\": []"}},
        {"other-tsa.dll",
         false,
         1,
         {line("chain top name", "QorClient Test Code Signing CA"), line("chain top store", "CA"),
          "reason             : untrusted-root",
          "missing root       : QorClient Test Time Stamping Root",
          "missing root       : QorClient Test Root CA"},
         {"\"missing_roots\": [\"QorClient Test Root CA\", \"QorClient Test Time Stamping "
          "Root\"]"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        // A new, empty set of stores for each case, so that the roots added for deep.dll cannot be
        // found when other-tsa.dll is checked. The intermediate certificate goes into CA in both
        // cases.
        trust_fixture::StoreRoot root(trust_fixture::StoreRoot::Stores::Empty);
        root.Add("CA", "intermediate.pem");
        if (test.roots) {
            root.Add("ROOT", "root.pem");
            root.Add("ROOT", "tsaroot.pem");
        }
        const ProcessResult result = RunProcess({kSigCheck, trust_fixture::ModuleFile(test.file)});
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        for (const std::string& expected : test.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
                << expected << "\n"
                << result.out;
        }
        const ProcessResult json =
            RunProcess({kSigCheck, "--json", trust_fixture::ModuleFile(test.file)});
        // Members are searched for as plain text, so the space after each colon and the separators
        // inside arrays are part of what is expected.
        for (const std::string& member : test.json) {
            EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;
        }
    }
}

// The JSON form, read back by a real JSON parser that prints the facts a
// script would pick out of it.
TEST(SigCheckTool, JsonFormCarriesTheSameFacts) {
    trust_fixture::StoreRoot root;
    char pattern[] = "/tmp/qor-sigcheck-json-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    // Prints four facts about the whole report, then seven for each signature, all joined by "|".
    // An unsigned file thus gives 4 fields and nested.dll, with two signatures, gives 18. A failed
    // assert or a missing key makes Python exit with an error, which the exit code check after the
    // run turns into a test failure. An empty list of reasons shows as "||" after the verdict.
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
    // Three neighbouring fields in the order the script prints them: signer name, issuer name and
    // serial. The space that ends the serial is part of the tool's value.
    const std::string demo = "QorClient Demo Publisher|" + ca + "|0a ff ";
    // altered.dll is checked with a signer that no name contains, so it fails for two reasons at
    // once; both must be listed, joined by ";", and not just the first one met.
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
        // The stream truncates the report of the previous case and closes at the end of the
        // statement, so Python reads a complete file that belongs to this case.
        std::ofstream(json, std::ios::binary) << result.out;
        // After -c and the script, Python puts the report path in sys.argv[1] and the module path
        // in sys.argv[2]; the script compares the latter with the "file" member.
        ProcessResult parsed =
            RunProcess({"/usr/bin/python3", "-c", reader, json.string(), module});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err << result.out;
        EXPECT_EQ(parsed.out, test.facts);
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// One fixture per cause: the reason's identifier and facts, in the text form
// and the JSON form alike.
TEST(SigCheckTool, EachCauseHasItsReason) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
        // Changes the default stores before the tool runs. It is a plain function pointer, so the
        // lambdas assigned to it must not capture anything.
        void (*stores)(trust_fixture::StoreRoot* root);
        std::string id;
        std::string certificate;  // the certificate named; empty: none
        std::string folderStore;  // the store whose folder is named; empty: none
        // The status the text must show. Empty means that the JSON form must say the provider was
        // not asked; the text is then not checked for a status.
        std::string providerStatus;
    };
    const auto none = [](trust_fixture::StoreRoot*) {};
    const auto noRoot = [](trust_fixture::StoreRoot* root) { root->Remove("ROOT", "root.pem"); };
    const auto distrusted = [](trust_fixture::StoreRoot* root) {
        root->Add("Disallowed", "publisher.pem");
    };
    // Some cases differ in one respect only. Without the test root in ROOT, sha1.dll ends at its
    // issuing CA with issuer-not-found, while sha256.dll, which carries the root, gets as far as
    // untrusted-root and names it. A time stamp made after the certificate expired gives the same
    // result as having none. With another expected signer the provider status stays 0x00000000,
    // because only the comparison of names fails.
    const std::vector<Case> cases = {
        {"trusted", "sha256.dll", {}, none, "trusted", "", "ROOT", "0x00000000"},
        {"another signer",
         "sha256.dll",
         {"--signer", "Other Software"},
         none,
         "signer-not-expected",
         "",
         "ROOT",
         "0x00000000"},
        {"a time stamp carrying an attribute certificate",
         "ts-attribute-cert.dll",
         {},
         none,
         "trusted",
         "",
         "ROOT",
         "0x00000000"},
        {"not a module", "not-pe.bin", {}, none, "not-a-module", "", "", ""},
        {"unsigned", "unsigned.dll", {}, none, "unsigned", "", "", ""},
        {"issuer not carried",
         "missing-issuer.dll",
         {},
         none,
         "issuer-not-in-signature",
         "",
         "",
         ""},
        {"altered", "altered.dll", {}, none, "image-digest-mismatch", "", "", "0x80096010"},
        {"root missing",
         "sha1.dll",
         {},
         noRoot,
         "issuer-not-found",
         "QorClient Test Code Signing CA",
         "ROOT",
         "0x800B010A"},
        {"root carried but not trusted",
         "sha256.dll",
         {},
         noRoot,
         "untrusted-root",
         "QorClient Test Root CA",
         "ROOT",
         "0x800B0109"},
        {"distrusted",
         "sha256.dll",
         {},
         distrusted,
         "explicitly-distrusted",
         "QorClient Demo Publisher",
         "Disallowed",
         "0x800B0111"},
        {"no code-signing usage",
         "wrong-usage.dll",
         {},
         none,
         "wrong-usage",
         "Wrong Usage Company",
         "ROOT",
         "0x800B0110"},
        {"expired",
         "expired.dll",
         {},
         none,
         "certificate-expired",
         "QorClient Demo Publisher 2020",
         "ROOT",
         "0x800B0101"},
        {"time-stamped after expiry",
         "expired-ts.dll",
         {},
         none,
         "certificate-expired",
         "QorClient Demo Publisher 2020",
         "ROOT",
         "0x800B0101"},
        {"bad time stamp",
         "forged-ts.dll",
         {},
         none,
         "time-stamp-invalid",
         "QorClient Test Time Stamping Authority",
         "",
         "0x80096005"},
        {"md5", "md5.dll", {}, none, "refused-digest", "", "", "0x80096010"},
        {"md5-signed leaf",
         "md5-leaf.dll",
         {},
         none,
         "refused-certificate-digest",
         "QorClient Demo Publisher MD5 Leaf",
         "ROOT",
         "0x80096004"},
    };
    // The status is printed only when the provider was asked, so that "not asked" and a status of
    // zero stay apart. The free text comes last, after the fields of fixed form.
    const std::string reader =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1], encoding='utf-8'))['reason']\n"
        "sys.stdout.write('|'.join([r['id'], r['certificate'], r['store_folder'],\n"
        "                 r['provider_status_hex'] if r['provider_asked'] else '',\n"
        "                 str(r['unread_table_entries']), r['text']]))\n";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case, since the store functions add and remove certificates and a
        // change must not carry over to the next case.
        trust_fixture::StoreRoot root;
        test.stores(&root);
        const std::string module = trust_fixture::ModuleFile(test.file);
        std::vector<std::string> argv = {kSigCheck, module};
        argv.insert(argv.end(), test.options.begin(), test.options.end());
        ProcessResult text = RunProcess(argv);
        const std::vector<std::string> lines = Lines(text.out);
        const auto has = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has("reason             : " + test.id)) << text.out;
        const std::string words = "reason text        : ";
        // The wording of the reason is not fixed here: it must be present and not empty, and it is
        // kept for comparison with the text in the JSON form.
        const auto textLine = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(words, 0) == 0;
        });
        ASSERT_NE(textLine, lines.end()) << text.out;
        const std::string reasonText = textLine->substr(words.size());
        EXPECT_FALSE(reasonText.empty());
        if (!test.certificate.empty()) {
            EXPECT_TRUE(has("certificate        : " + test.certificate)) << text.out;
        }
        const std::string folder =
            test.folderStore.empty() ? "" : root.StoreFolder(test.folderStore);
        // Skipped when no store is expected, because an empty string is found in any line and the
        // search would prove nothing.
        if (!folder.empty()) {
            const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.rfind("store folder       : ", 0) == 0 &&
                       l.find(folder) != std::string::npos;
            });
            EXPECT_TRUE(named) << text.out;
        }
        if (!test.providerStatus.empty()) {
            EXPECT_NE(text.out.find("provider status    : " + test.providerStatus),
                      std::string::npos)
                << text.out;
        }
        // A signed file is never said to be unsigned.
        if (test.id != "unsigned") {
            EXPECT_EQ(text.out.find("no signature found"), std::string::npos) << text.out;
        }

        // The same arguments run again with the option added at the end, so both forms describe
        // the same module, signer and stores.
        argv.push_back("--json");
        ProcessResult json = RunProcess(argv);
        const fs::path report = fs::path(root.Path()) / "report.json";
        std::ofstream(report, std::ios::binary) << json.out;
        ProcessResult parsed = RunProcess({"/usr/bin/python3", "-c", reader, report.string()});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err << json.out;
        std::vector<std::string> fields;
        std::stringstream split(parsed.out);
        // getline keeps empty fields in the middle but yields none after a final "|". For an
        // unsigned file, "unsigned||||0|text" gives six fields; with an empty reason text there
        // would be five, and the size check below would stop the test before the fields are read.
        for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << parsed.out;
        EXPECT_EQ(fields[0], test.id);
        EXPECT_EQ(fields[1], test.certificate);
        // Any string contains the empty string, so the case without a folder needs an exact
        // comparison and not a search.
        if (folder.empty()) {
            EXPECT_EQ(fields[2], "");
        } else {
            EXPECT_NE(fields[2].find(folder), std::string::npos) << fields[2];
        }
        EXPECT_EQ(fields[3], test.providerStatus);
        EXPECT_EQ(fields[4], "0");
        EXPECT_EQ(fields[5], reasonText);
    }
}

// Store loading names what it skipped, in both forms; the check goes on with
// the rest.
TEST(SigCheckTool, SkippedStoreFilesAreNamed) {
    trust_fixture::StoreRoot root;
    // The file name is appended directly, which relies on StoreFolder returning a path that ends
    // in a separator.
    const std::string junk = root.StoreFolder("ROOT") + "junk.pem";
    std::ofstream(junk) << "not a certificate\n";
    ProcessResult text = RunProcess({kSigCheck, trust_fixture::ModuleFile("sha256.dll")});
    // One unusable file in ROOT must not spoil the certificates beside it, so the module still
    // passes.
    EXPECT_EQ(text.exitCode, 0) << text.out;
    EXPECT_NE(text.out.find("store finding      : skipped " + junk + ": not-a-certificate"),
              std::string::npos)
        << text.out;
    ProcessResult json = RunProcess({kSigCheck, "--json", trust_fixture::ModuleFile("sha256.dll")});
    const fs::path report = fs::path(root.Path()) / "report.json";
    std::ofstream(report, std::ios::binary) << json.out;
    ProcessResult parsed = RunProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "f = json.load(open(sys.argv[1]))['store_findings']\n"
         "sys.stdout.write(';'.join('%s|%s|%s|%s' % (x['id'], x['store'], x['file'], x['skipped'])"
         " for x in f))\n",
         report.string()});
    // The comparison covers the whole output, so there must be exactly one finding; a second would
    // follow after ";". Python prints the JSON value true as "True".
    EXPECT_EQ(parsed.out, "not-a-certificate|ROOT|" + junk + "|True");
}

}  // namespace

namespace {

// The digest shown is the file's MD5 whether it is computed beside the check
// (a large file) or after it.
TEST(SigCheckTool, Md5IsTheFilesForSmallAndLargeFiles) {
    trust_fixture::StoreRoot root;
    const std::string large = root.Path() + "/large.bin";
    {
        // The inner scope closes the stream, so all the data is written out before md5sum and the
        // tool open the file.
        std::ofstream out(large, std::ios::binary);
        std::string block(1 << 20, '\0');
        // Fills the 1 MiB block with a pattern that changes from byte to byte; the cast keeps the
        // low 8 bits, so byte 36 is 252 and byte 37, from 259, is 3. The block is written nine
        // times, which makes a file of 9 MiB.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (int i = 0; i < 9; ++i) out << block;
    }
    for (const std::string& file : {trust_fixture::ModuleFile("big.dll"), large}) {
        SCOPED_TRACE(file);
        // The system's md5sum serves as the independent reference. Its output starts with the 32
        // hexadecimal digits, and these are cut out for the comparison below.
        ProcessResult md5sum = RunProcess({"/usr/bin/md5sum", file});
        ASSERT_EQ(md5sum.exitCode, 0);
        ProcessResult result = RunProcess({kSigCheck, file});
        const std::vector<std::string> lines = Lines(result.out);
        // Guards the access to the second line, where the digest must stand even for large.bin,
        // which is no module.
        ASSERT_GE(lines.size(), 2u) << result.out << result.err;
        EXPECT_EQ(lines[1], "md5                : " + md5sum.out.substr(0, 32));
    }
}

}  // namespace

namespace {

// What is not a regular file is refused at once with its kind named, and a
// file too large for a module with its size and the limit, judged before a
// byte of it is read (a sparse file of 4 GiB costs nothing).
TEST(SigCheckTool, NonRegularAndTooLargeFilesAreRefusedAtOnce) {
    trust_fixture::StoreRoot root;
    const std::string pipe = root.Path() + "/pipe.dll";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so the tool has to learn the file's kind without waiting on it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string sparse = root.Path() + "/sparse.dll";
    std::ofstream(sparse).close();
    // Extends the empty file to 2^32 bytes without writing data. That is one byte over the limit
    // of 4294967295, the smallest size that must be refused.
    ASSERT_EQ(::truncate(sparse.c_str(), 4294967296LL), 0);
    struct Case {
        std::string file;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {pipe, "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {"/dev/null", "not a regular file (a character device)"},
        {sparse, "4294967296 bytes, over the limit of 4294967295 bytes"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        // The bound only keeps a hanging tool from hanging the test.
        ProcessResult result = RunProcess({kSigCheck, test.file}, {}, 10000);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "qorclient-sigcheck: cannot read " + test.file + ": " + test.cause + "\n");
    }
}

// Whether the process maps `file` (a mapping raises no file event).
bool Maps(pid_t pid, const std::string& file) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        // In the maps listing the path ends the line, after the address range and other columns,
        // so the end of the line is compared and the line must be longer than the path. If the
        // process is already gone, the listing has no lines to read and the answer is false.
        if (line.size() > file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0) {
            return true;
        }
    }
    return false;
}

// Waits until the process has taken the file's size and still needs its
// bytes: it has read some of them (the watch reports it), or it maps the file.
bool ReadsOrMaps(int watch, pid_t pid, const std::string& file, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; ++waited) {
        // poll waits up to 1 ms, which paces the loop, so timeoutMs is roughly a number of
        // milliseconds; looking through the mappings adds to it. The event is never read from the
        // watch, because the first one already ends the wait.
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 1) == 1 || Maps(pid, file)) return true;
    }
    return false;
}

// The file is cut the moment the tool has its size and still needs its
// bytes: after its first read of it or, for a tool that maps it, while the
// mapping is made (the mapping then outlives the file's end). The run ends
// with the cause or, when the cut came after the read, with a verdict: never
// with a signal.
TEST(SigCheckTool, AFileCutShortWhileReadIsNeverASignal) {
    trust_fixture::StoreRoot root;
    const std::string file = root.Path() + "/shrinking.dll";
    // Sparse: made at once, and what a tool reads of it before the cut costs
    // little memory.
    constexpr off_t kSize = 64 << 20;
    // To nothing, within the headers' page, and in the middle of a later read.
    for (const off_t cutTo : {off_t{0}, off_t{4096}, off_t{3} << 19}) {
        // The last of the three lengths, 3 << 19, is 1572864 bytes, or 1.5 MiB of the 64 MiB.
        SCOPED_TRACE(cutTo);
        // Opened before the tool starts, so that the cut later is a single call. O_TRUNC clears
        // what the previous round left, and O_CLOEXEC keeps the descriptor out of the tool.
        const int writer = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(writer, 0);
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_EQ(::ftruncate(writer, kSize), 0);
        // The watch must be in place before the tool starts, or its first read could be missed.
        // IN_ACCESS reports reads only, so resizing the file here does not set it off.
        ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_ACCESS), 0);
        ChildProcess tool;
        ASSERT_TRUE(tool.Start({kSigCheck, file}));
        const bool seen = ReadsOrMaps(watch, tool.Pid(), file, 10000);
        // The outcome is kept and asserted only after the descriptors are closed and the tool has
        // been waited for, since a failing ASSERT returns at once and would skip that work.
        const bool cut = seen && ::ftruncate(writer, cutTo) == 0;
        ::close(watch);
        ::close(writer);
        const int exitCode = tool.Wait(30000);
        ASSERT_TRUE(seen) << "the tool neither read nor mapped the file";
        ASSERT_TRUE(cut);
        // A verdict can only be 1 here: the file is all zero bytes and carries no signature, so 0
        // would be as wrong as a signal.
        EXPECT_TRUE(exitCode == 1 || exitCode == 2) << exitCode << tool.Errors();
        if (exitCode == 2) {
            EXPECT_EQ(tool.Errors(), "qorclient-sigcheck: cannot read " + file +
                                         ": the file shrank while it was read\n");
        }
    }
}

// A signed module large enough that its digests follow the read: the
// verdict is the check's, for the module as signed, with a byte changed that
// the image digest leaves out (the checksum field), and with one it covers.
TEST(SigCheckTool, DigestsFollowingTheReadGiveTheCheckVerdict) {
    const std::string folder = QORCLIENT_LARGE_MODULE_DIR;
    // The script gets the output folder, the fixture folder and a size of 12 << 20, which is
    // 12582912 bytes. It has to leave large.dll in the output folder, where it is read next.
    const std::string command = std::string("sh '") + QORCLIENT_LARGE_MODULE_SCRIPT + "' '" +
                                folder + "' '" + trust_fixture::FixtureRoot() + "' " +
                                std::to_string(12 << 20);
    ASSERT_EQ(std::system(command.c_str()), 0);
    trust_fixture::StoreRoot root;
    std::ifstream in(folder + "/large.dll", std::ios::binary);
    const std::string signedBytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // Confirms that the module is as large as the test needs, and also that the header offsets and
    // the middle byte used below lie within the data.
    ASSERT_GT(signedBytes.size(), std::size_t{12} << 20);
    uint32_t peHeader = 0;
    std::memcpy(&peHeader, signedBytes.data() + 0x3C, sizeof(peHeader));
    // The 4 bytes at 0x3C give the offset of the PE header. From there the checksum lies after the
    // 4-byte signature, the 20-byte file header and 64 bytes of the optional header, in 32-bit and
    // 64-bit modules alike. With the PE header at 128, the field starts at 216.
    const std::size_t checksum = peHeader + 4 + 20 + 64;
    struct Case {
        const char* what;
        std::size_t changed;  // the byte changed; npos for none
        int exitCode;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"as signed", std::string::npos, 0, "trusted"},
        {"its checksum field", checksum, 0, "trusted"},
        {"a byte of its sections", signedBytes.size() / 2, 1, "image-digest-mismatch"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case starts from the signed bytes again, so that one change does not add to
        // another. XOR with a value other than zero is certain to alter the byte.
        std::string bytes = signedBytes;
        if (test.changed != std::string::npos) bytes[test.changed] ^= 0x5A;
        const std::string file = root.Path() + "/large.dll";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        ProcessResult result = RunProcess({kSigCheck, file});
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out << result.err;
        // The newlines on both sides make this a match of a whole line, so a longer reason that
        // merely begins with the expected one does not pass.
        EXPECT_NE(result.out.find(std::string("\nreason             : ") + test.reason + "\n"),
                  std::string::npos)
            << result.out;
    }
}

}  // namespace
