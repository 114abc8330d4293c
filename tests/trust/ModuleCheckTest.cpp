/*
 * Runs the module certificate check on real files and compares its result, the report line it
 * sends to the main server's mailslot and the lines it sends to the debugger. The fixture binds
 * both sockets before a check runs, and the tests drain them afterwards, so one case's messages
 * must be read before the next begins. A report has ten fields parted by bars and ends in an MD5
 * digest, which an md5sum process confirms. Helpers behind the check are also called directly, and
 * the process path is tested by starting this binary under paths of chosen lengths.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/DatagramSocket.h"
#include "platform/DebugOutput.h"
#include "platform/DynamicLibrary.h"
#include "platform/Mailslot.h"
#include "platform/ModuleFile.h"
#include "tests/support/PinnedText.h"
#include "tests/tools/ChildProcess.h"
#include "tests/trust/TrustFixture.h"
#include "trust/ModuleCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMailslot = "\\\\.\\mailslot\\QorBus_MainServer";
// Set to 1 for the child process alone; without it the child's test skips itself.
constexpr const char* kChildVariable = "QOR_MODCHECK_PRINT_PROCESS_PATH";
// Lets the parent find the path among the lines that googletest prints to the same output.
constexpr const char* kChildMarker = "process path: ";
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// Keeps empty fields, so "a||b" gives three and an empty line gives one empty field. Nothing is
// unescaped: a bar inside a name starts a new field, which shifts the indexes after it.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    // The last field has no bar behind it, so the loop leaves it over; it is added even when it is
    // empty.
    fields.push_back(line.substr(start));
    return fields;
}

// The digest as an independent tool computes it.
std::string Md5sum(const std::string& path) {
    // The "--" ends the options, so a path that starts with a dash is still taken as a file.
    ProcessResult result = RunProcess({"/usr/bin/md5sum", "-b", "--", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The output line starts with the 32 hex digits, followed by the file name. GNU md5sum puts a
    // backslash in front when the name itself holds one, so paths given here must be free of
    // backslashes.
    return result.out.substr(0, 32);
}

std::string ExecutablePath() { return fs::read_symlink("/proc/self/exe").string(); }

// An existing file is truncated and rewritten in place. The stream closes as the function returns,
// so the bytes are written out before the caller uses the returned path, even in a nested call.
std::string WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same size and seed give the same bytes on every run, because the unsigned arithmetic wraps
// at 32 bits. With seed 17 the first step gives 1579902326, whose top byte is 0x5E, so such a file
// lacks the "MZ" that starts a Windows module.
std::string PseudoRandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Each test runs under a system root of its own with the standard certificate
// stores, owns the main server's mailslot and listens as the debugger. Sending
// is synchronous, so whatever a check sent is waiting on the sockets when it
// returns.
class ModuleCheckTest : public ::testing::Test {
protected:
    // The files folder lies below the root's path, so the root must exist first. A failed ASSERT
    // here keeps the test body from running, but TearDown still runs, so Close has to cope with a
    // socket that did not open.
    void SetUp() override {
        root_ = std::make_unique<trust_fixture::StoreRoot>();
        files_ = fs::path(root_->Path()) / "files";
        fs::create_directories(files_);
        mailslot_ = platform::CreateMailslot(kMailslot);
        ASSERT_TRUE(mailslot_.IsOpen());
        debugger_ = platform::DatagramSocket::Bind(platform::DebugOutputPath());
        ASSERT_TRUE(debugger_.IsOpen());
    }

    // Some tests have already closed the mailslot themselves, so this second Close must do no
    // harm.
    void TearDown() override {
        mailslot_.Close();
        debugger_.Close();
        root_.reset();
    }

    // Takes messages until Receive gives a negative size. Zero is a message of its own, an empty
    // one, and must not end the loop. The 256 KiB buffer leaves room for the longest line sent
    // here, 70008 bytes.
    static std::vector<std::string> Drain(const platform::DatagramSocket& socket) {
        std::vector<std::string> messages;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            long size = socket.Receive(buffer.data(), buffer.size(), 0);
            if (size < 0) return messages;
            messages.emplace_back(buffer.data(), static_cast<size_t>(size));
        }
    }

    // Reading empties the socket, so a second call returns just what came in since the first. Keep
    // the result in a variable when more than one expectation needs it.
    std::vector<std::string> Reports() { return Drain(mailslot_); }
    std::vector<std::string> DebugLines() { return Drain(debugger_); }

    // The content is the same on each call; a second call with the same name rewrites the same
    // file.
    std::string UnsignedModule(const std::string& name = "module.dll") {
        return WriteFile(files_ / name, PseudoRandomBytes(3000, 17));
    }

    std::unique_ptr<trust_fixture::StoreRoot> root_;
    fs::path files_;
    platform::DatagramSocket mailslot_;
    platform::DatagramSocket debugger_;
};

TEST_F(ModuleCheckTest, UnsignedModuleSendsTheExactLine) {
    const std::string module = UnsignedModule();
    EXPECT_FALSE(CheckModuleCertificate(module, QORCLIENT_EXPECTED_SIGNER));

    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string md5 = Md5sum(module);
    // A module without signature records has "false" in field 5 and leaves fields 6 to 8 (verdict,
    // issuers, signers) empty; the digest is sent all the same.
    const std::vector<std::string> expected = {"QorModuleCheck",
                                               "CertificateCheck",
                                               std::to_string(::getpid()),
                                               ExecutablePath(),
                                               module,
                                               "false",
                                               "",
                                               "",
                                               "",
                                               md5};
    EXPECT_EQ(SplitFields(reports[0]), expected);
    // No terminating zero, no line end.
    EXPECT_EQ(reports[0], "QorModuleCheck|CertificateCheck|" + std::to_string(::getpid()) + "|" +
                              ExecutablePath() + "|" + module + "|false||||" + md5);
    EXPECT_TRUE(DebugLines().empty());
}

TEST_F(ModuleCheckTest, MissingModuleFailsWithoutReport) {
    for (const std::string& path :
         {(files_ / "absent.dll").string(), "\"" + (files_ / "absent.dll").string() + "\"",
          (files_ / "no-folder" / "absent.dll").string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(CheckModuleCertificate(path, ""));
        EXPECT_TRUE(Reports().empty());
    }
    // A path through a plain file is "path not found", not an error.
    const std::string file = UnsignedModule();
    // Here the system answers ENOTDIR instead of ENOENT, and the check must treat both as a
    // missing module.
    EXPECT_FALSE(CheckModuleCertificate(file + "/inner.dll", ""));
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(DebugLines().empty());
}

// A query failure other than "not found" ends the check where it stands: the
// result is still true and nothing is sent.
TEST_F(ModuleCheckTest, AttributeQueryErrorEndsCheckUnreported) {
    // The two links point at each other, so following either one fails with ELOOP, which is not a
    // "not found" answer. The first link can be made before its target exists.
    fs::create_symlink("loop-b.dll", files_ / "loop-a.dll");
    fs::create_symlink("loop-a.dll", files_ / "loop-b.dll");
    // The second path has a file name of 304 bytes, above the 255 that common Linux file systems
    // allow, so the query fails with ENAMETOOLONG.
    for (const std::string& path :
         {(files_ / "loop-a.dll").string(), (files_ / (std::string(300, 'n') + ".dll")).string()}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(CheckModuleCertificate(path, QORCLIENT_EXPECTED_SIGNER));
        EXPECT_TRUE(Reports().empty());
    }
    EXPECT_TRUE(DebugLines().empty());
}

TEST_F(ModuleCheckTest, NoListenerTellsTheDebugger) {
    // Closing the socket leaves the name without a receiver, so the check cannot deliver its
    // report. The result must still be false, and the failure goes to the debugger instead.
    mailslot_.Close();
    const std::string module = UnsignedModule();
    EXPECT_FALSE(CheckModuleCertificate(module, QORCLIENT_EXPECTED_SIGNER));
    EXPECT_EQ(DebugLines(), std::vector<std::string>{"SendMsgInfo CreateFile error.2"});
}

TEST_F(ModuleCheckTest, SendMsgInfoWritesOneMessage) {
    // The explicit length 6 keeps the zero byte, where a plain literal would end at "a|b". With
    // two bytes that are not UTF-8 and 70000 more, the message has 70008 bytes and must arrive
    // whole, as one message.
    const std::string line = std::string("a|b\0c;", 6) + "\xCA\xBE" + std::string(70000, 'x');
    EXPECT_TRUE(SendMsgInfo(line));
    EXPECT_EQ(Reports(), std::vector<std::string>{line});
    // An empty line still counts as sent and arrives as an empty message, which differs from no
    // message at all.
    EXPECT_TRUE(SendMsgInfo(""));
    EXPECT_EQ(Reports(), std::vector<std::string>{""});
    EXPECT_TRUE(DebugLines().empty());

    mailslot_.Close();
    EXPECT_FALSE(SendMsgInfo(line));
    EXPECT_EQ(DebugLines(), std::vector<std::string>{"SendMsgInfo CreateFile error.2"});
}

// The shortcut is judged on the caller's text: only a path that ends in "dll"
// (any case) and names a loaded module skips the inspection.
TEST_F(ModuleCheckTest, LoadedModuleShortcut) {
    const std::string dll = QOR_LOADED_MODULE_PATH;
    const fs::path folder = fs::path(dll).parent_path();
    const std::string name = fs::path(dll).filename().string();
    // The link has another folder and an upper-case name but leads to the loaded file, so the
    // shortcut cannot rest on comparing path texts alone.
    const std::string upper = (files_ / "MODCHECK-LOADED.DLL").string();
    fs::create_symlink(dll, upper);
    // Puts quotes around the name without its four-character ending: for x.dll this gives "x".dll.
    // The text still ends in dll, yet names no loaded module until the quotes are taken out.
    const std::string quotedName = "\"" + name.substr(0, name.size() - 4) + "\".dll";

    // The module has to stay loaded while the cases run; the same path is checked again after the
    // close to show that the loading made the difference.
    platform::DynamicLibrary loaded;
    ASSERT_TRUE(loaded.Open(dll));
    struct Case {
        std::string path;
        std::string cleanPath;  // empty: the shortcut is taken
    };
    // The third path ends in a quote, so it fails the test for "dll"; the fourth passes that test
    // but names no loaded module. Both are inspected and reported under the path without quotes.
    const std::vector<Case> cases = {
        {dll, ""},
        {upper, ""},
        {"\"" + dll + "\"", dll},
        {(folder / quotedName).string(), dll},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        bool shortcut = test.cleanPath.empty();
        EXPECT_EQ(CheckModuleCertificate(test.path, ""), shortcut);
        std::vector<std::string> reports = Reports();
        // The size must be asserted before reports[0] is read, since the shortcut sends nothing.
        ASSERT_EQ(reports.size(), shortcut ? 0u : 1u);
        if (shortcut) continue;
        std::vector<std::string> fields = SplitFields(reports[0]);
        ASSERT_EQ(fields.size(), 10u);
        EXPECT_EQ(fields[4], test.cleanPath);
        EXPECT_EQ(fields[5], "false");
        EXPECT_EQ(fields[9], Md5sum(test.cleanPath));
    }

    ASSERT_TRUE(loaded.Close());
    // Another holder could keep the module loaded after Close; without this assertion the next
    // check might still take the shortcut and fail for a misleading reason.
    ASSERT_FALSE(platform::IsModuleLoaded(dll));
    EXPECT_FALSE(CheckModuleCertificate(dll, ""));
    EXPECT_EQ(Reports().size(), 1u);
}

// The bar is left out while the line is still empty, so the first field must not be empty: {"",
// "a"} would give "a" and not "|a". The lines joined here start with a fixed word.
std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "|") + field;
    return line;
}

TEST_F(ModuleCheckTest, SignedModules) {
    // Each issuer and signer name in a report is followed by a semicolon, the last one too, so two
    // records give "A;B;" in one field.
    const std::string ca = "QorClient Test Code Signing CA;";
    const std::string publisher = "QorClient Demo Publisher;";
    const std::string other = "Other Software Company;";
    const std::string chinese = "\xCA\xBE\xC0\xFD\xB7\xA2\xB2\xBC\xD5\xDF;";  // 示例发布者
    const std::string expected = QORCLIENT_EXPECTED_SIGNER;
    struct Case {
        const char* file;
        std::string expectedSigner;
        bool trustedRoot;  // the test root in ROOT and its intermediate in CA
        // Fields 6 to 9 of the report; none when the check passes.
        std::vector<std::string> reportFields;
    };
    // A pass needs a matching signer and a first verdict of 0. So altered.dll fails with the right
    // publisher because its verdict is 100, while other.dll fails with verdict 0 because the name
    // differs. In nested.dll the second signer supplies the match. An empty expected signer
    // accepts any name, but unsigned.dll still fails, having no record to accept.
    const std::vector<Case> cases = {
        {"sha256.dll", expected, true, {}},
        {"sha256.dll", "QORCLIENT Demo", true, {}},
        {"nested.dll", expected, true, {}},
        {"other.dll", "", true, {}},
        {"chinese.dll", "\xCA\xBE\xC0\xFD", true, {}},
        {"other.dll", expected, true, {"true", "0", ca, other}},
        {"nested-primary.dll", expected, true, {"true", "0", ca, other}},
        {"altered.dll", expected, true, {"true", "100", ca, publisher}},
        {"nested.dll", expected, false, {"true", "100", ca + ca, other + publisher}},
        // 0xE0 is what a Latin-1 lower-casing would make of 0xC0.
        {"chinese.dll", "\xCA\xBE\xE0\xFD", true, {"true", "0", ca, chinese}},
        // 乹 is 0x81 0x71 in GBK: the bytes of the expected signer start inside it.
        {"gbk-boundary.dll", expected, true, {"true", "0", ca, "\x81qorclient Demo Publisher;"}},
        {"unsigned.dll", "", true, {"false", "", "", ""}},
        {"missing-issuer.dll", expected, true, {"false", "", "", ""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.file) + " / " + test.expectedSigner);
        // The cases share one root, so each sets the stores it needs instead of relying on what
        // the case before left behind.
        if (test.trustedRoot) {
            root_->Add("ROOT", "root.pem");
            root_->Add("CA", "intermediate.pem");
        } else {
            root_->Remove("ROOT", "root.pem");
            root_->Remove("CA", "intermediate.pem");
        }
        const std::string module = trust_fixture::ModuleFile(test.file);
        const bool passes = test.reportFields.empty();
        EXPECT_EQ(CheckModuleCertificate(module, test.expectedSigner), passes);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), passes ? 0u : 1u);
        if (passes) continue;
        std::vector<std::string> line = {"QorModuleCheck", "CertificateCheck",
                                         std::to_string(::getpid()), ExecutablePath(), module};
        // Five leading fields, the four of the case and the digest make up the ten.
        line.insert(line.end(), test.reportFields.begin(), test.reportFields.end());
        line.push_back(Md5sum(module));
        EXPECT_EQ(SplitFields(reports[0]), line);
        // The split fields show which one differs; the whole line then rules out extra bytes.
        EXPECT_EQ(reports[0], JoinFields(line));
    }
    EXPECT_TRUE(DebugLines().empty());
}

// The report line and the debugger lines of the check on every fixture, byte
// for byte: one block per file, then the same check with nobody listening.
TEST_F(ModuleCheckTest, EveryFixturesLinesArePinned) {
    const std::string folder = trust_fixture::FixtureRoot() + "/files";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Token files lie in the same folder but are left out of the modules to check.
        if (entry.path().extension() != ".token") names.push_back(entry.path().filename());
    }
    // The directory iterator gives no fixed order, and the pinned text depends on the order.
    std::sort(names.begin(), names.end());
    // Guards against a wrong or nearly empty folder, which would otherwise shrink the output to a
    // few lines.
    ASSERT_GT(names.size(), 20u);
    // The folder, the program's path and the process id differ between machines and runs, so they
    // are handed over beside the output. The digests join them below and come from md5sum, not
    // from the code under test.
    pinned::Values values = {
        {"files", folder}, {"host", ExecutablePath()}, {"pid", std::to_string(::getpid())}};
    std::string output;
    // Both sockets are drained after each module, so every line lands under the file that caused
    // it.
    const auto checkAll = [&](const char* heading) {
        for (const std::string& name : names) {
            const std::string module = folder + "/" + name;
            const bool passed = CheckModuleCertificate(module, QORCLIENT_EXPECTED_SIGNER);
            output += std::string(heading) + name + (passed ? ": pass\n" : ": fail\n");
            for (const std::string& line : Reports()) output += "report: " + line + "\n";
            for (const std::string& line : DebugLines()) output += "debugger: " + line + "\n";
        }
    };
    for (const std::string& name : names)
        values.emplace_back("md5:" + name, Md5sum(folder + "/" + name));
    checkAll("");
    // The second round still calls Reports() on the closed socket, so Receive must give a negative
    // size there for Drain to return.
    mailslot_.Close();
    checkAll("no listener, ");
    pinned::ExpectPinned(fs::path(QOR_PINNED_DIR) / "report-lines.txt", output, values);
}

// The check of an opened module reads the file that was opened, whatever lies
// at its path by then; the report still names the path.
TEST_F(ModuleCheckTest, OpenedModuleIsCheckedAsOpened) {
    // The signed bytes pass only with a trusted chain; with both certificates in place, the two
    // cases differ in the file content alone.
    root_->Add("ROOT", "root.pem");
    root_->Add("CA", "intermediate.pem");
    const std::string signedBytes = ReadBytes(trust_fixture::ModuleFile("sha256.dll"));
    const std::string unsignedBytes = PseudoRandomBytes(3000, 17);
    struct Case {
        std::string opened;
        std::string putInItsPlace;
        bool passes;
    };
    for (const Case& c :
         {Case{signedBytes, unsignedBytes, true}, Case{unsignedBytes, signedBytes, false}}) {
        SCOPED_TRACE(c.passes ? "signed, then unsigned" : "unsigned, then signed");
        const std::string module = WriteFile(files_ / "module.dll", c.opened);
        // Must be taken before the swap, because afterwards the path leads to other bytes.
        const std::string openedMd5 = Md5sum(module);
        platform::ModuleFile file = platform::ModuleFile::Open(module);
        ASSERT_TRUE(file.IsOpen());
        // The rename gives the path a new file and leaves the opened one intact. Writing over
        // module.dll instead would change the very file that is open, and the test would show
        // nothing.
        fs::rename(WriteFile(files_ / "other.dll", c.putInItsPlace), module);

        EXPECT_EQ(CheckOpenedModuleCertificate(file, QORCLIENT_EXPECTED_SIGNER), c.passes);
        std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), c.passes ? 0u : 1u);
        if (c.passes) continue;
        std::vector<std::string> fields = SplitFields(reports[0]);
        ASSERT_EQ(fields.size(), 10u);
        EXPECT_EQ(fields[4], module);
        EXPECT_EQ(fields[5], "false");
        // The digest is that of the opened bytes although the path in field 4 now leads to the
        // replacement.
        EXPECT_EQ(fields[9], openedMd5);
    }
    // A file that did not open is a missing module.
    platform::ModuleFile missing = platform::ModuleFile::Open((files_ / "absent.dll").string());
    EXPECT_FALSE(CheckOpenedModuleCertificate(missing, ""));
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(DebugLines().empty());
}

TEST(ModuleCheckPieces, GetFileMd5MatchesMd5sum) {
    // The array must be writable, since mkdtemp puts the final name in place of the X characters.
    char pattern[] = "/tmp/qor-md5-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    // Sizes around the 8192-byte copy buffer.
    for (size_t size : {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{100000}}) {
        SCOPED_TRACE(size);
        // The size must be at least 1, because the first byte is overwritten next; the empty file
        // has its own check after the loop.
        std::string bytes = PseudoRandomBytes(size, static_cast<uint32_t>(size));
        bytes[0] = '\n';  // raw bytes, no text translation
        const std::string path = WriteFile(folder / "data.bin", bytes);
        EXPECT_EQ(GetFileMd5(path), Md5sum(path));
    }
    // An empty file has a digest, while a file that cannot be read gives an empty string; callers
    // can tell the two apart.
    EXPECT_EQ(GetFileMd5(WriteFile(folder / "empty.bin", "")), kEmptyMd5);
    EXPECT_EQ(GetFileMd5((folder / "absent.bin").string()), "");
    // A folder opens but does not read: no digest of the bytes that never came.
    EXPECT_EQ(GetFileMd5(folder.string()), "");
    fs::remove_all(folder);
}

// Started as a child by the next test; skipped in an ordinary run.
TEST(ModuleCheckChild, PrintsProcessPath) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "only as a child process";
    std::printf("%s%s\n", kChildMarker, GetProcessPath().c_str());
}

// Paths of 260 units or more are read again with 520 units; 520 or more give
// an empty path.
TEST(ModuleCheckPieces, GetProcessPathLongExecutablePaths) {
    char pattern[] = "/tmp/qor-longpath-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    struct Case {
        size_t length;
        bool readable;
    };
    // 259 is the last length below the first limit and 260 the first that needs the second read;
    // 519 is the last that fits and 520 the first that does not.
    for (const Case& test : {Case{259, true}, Case{260, true}, Case{519, true}, Case{520, false}}) {
        SCOPED_TRACE(test.length);
        // Folders of up to 200 characters, then a file name that makes up the length.
        fs::path folder = base / std::to_string(test.length);
        while (test.length - folder.string().size() > 201) folder /= std::string(200, 'd');
        fs::create_directories(folder);
        // Example for 520: the base has 24 characters and "/520" makes 28. Two folders of 200,
        // each with a slash, bring it to 430, which leaves 90: one slash and a name of 89. The
        // loop leaves at most 201, so the name stays within 200.
        const size_t nameLength = test.length - folder.string().size() - 1;
        const fs::path program = folder / std::string(nameLength, 'p');
        ASSERT_EQ(program.string().size(), test.length);
        std::error_code linkError;
        // A symbolic link would not do, since /proc/self/exe names the file it leads to and the
        // long path would be lost. A hard link cannot cross file systems, hence the copy.
        fs::create_hard_link(ExecutablePath(), program, linkError);
        if (linkError) fs::copy_file(ExecutablePath(), program);

        // The filter keeps the child to the printing test; without it the child would run this
        // test too and start children of its own.
        ProcessResult child =
            RunProcess({program.string(), "--gtest_filter=ModuleCheckChild.PrintsProcessPath"},
                       {std::string(kChildVariable) + "=1"});
        ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
        size_t marker = child.out.find(kChildMarker);
        // A skipped test also exits with 0, so the marker is the proof that the child printed its
        // path.
        ASSERT_NE(marker, std::string::npos) << child.out;
        size_t start = marker + std::string(kChildMarker).size();
        // For an empty path the line ends right after the marker, which gives an empty string
        // here.
        std::string printed = child.out.substr(start, child.out.find('\n', start) - start);
        EXPECT_EQ(printed, test.readable ? program.string() : "");
    }
    fs::remove_all(base);
}

// The fields not set here keep their defaults; the matching, the verdict and the report line are
// tested with these three.
SignInfo Record(const std::string& signer, int32_t verdict = kTrustOk,
                const std::string& issuer = "Issuing CA") {
    SignInfo record;
    record.signerName = signer;
    record.issuerName = issuer;
    record.trustVerdict = verdict;
    return record;
}

TEST(ModuleCheckPieces, SignerMatchRules) {
    // "示例发布者" in GBK; 0xC0 is a Latin-1 capital whose lower case would be 0xE0.
    const std::string gbkName = "\xCA\xBE\xC0\xFD\xB7\xA2\xB2\xBC\xD5\xDF";
    // The two results are kept apart: matches is about the names alone, while passes also needs
    // the first record's verdict to be good.
    struct Case {
        const char* label;
        SignInfoList records;
        std::string expected;
        bool matches;
        bool passes;
    };
    // Matching walks whole GBK characters and folds ASCII letters only where they stand alone. In
    // "\x81qor qor" the hit at byte 1 is the second half of a character and is refused, so the
    // search must go on to the one at byte 5.
    const std::vector<Case> cases = {
        {"exact", {Record("qorclient demo publisher")}, "qorclient demo publisher", true, true},
        {"substring", {Record("QorClient Demo Publisher Ltd")}, "demo publisher", true, true},
        {"upper expected", {Record("qorclient demo publisher")}, "QORCLIENT DEMO", true, true},
        {"other company", {Record("Other Software Company")}, "qorclient", false, false},
        {"nested match", {Record("Other"), Record("QorClient Demo")}, "qorclient demo", true, true},
        {"empty expected", {Record("Anyone")}, "", true, true},
        {"no records", {}, "", false, false},
        {"first untrusted", {Record("QorClient", kTrustFailed)}, "qorclient", true, false},
        {"only first verdict counts",
         {Record("Other", kTrustOk), Record("QorClient", kTrustFailed)},
         "qorclient",
         true,
         true},
        {"unsigned verdict", {Record("QorClient", kTrustNoSignature)}, "qorclient", true, false},
        {"gbk exact", {Record(gbkName)}, "\xCA\xBE\xC0\xFD", true, true},
        {"gbk not folded", {Record(gbkName)}, "\xCA\xBE\xE0\xFD", false, false},
        {"gbk with ascii case", {Record("QOR" + gbkName)}, "qor\xCA\xBE", true, true},
        // Whole characters only. 乹 is 0x81 0x71: its second byte is a "q".
        {"starts inside a character",
         {Record("\x81qorclient Demo Publisher")},
         "qorclient demo publisher",
         false,
         false},
        {"after a two-byte character",
         {Record("\xCA\xBE"
                 "QorClient Demo Publisher")},
         "qorclient demo publisher",
         true,
         true},
        {"after a one-byte character", {Record(" QorClient Demo")}, "qorclient demo", true, true},
        {"at the start", {Record("QorClient Demo Publisher \x81q")}, "qorclient demo", true, true},
        {"upper-case ascii", {Record("QORCLIENT DEMO PUBLISHER")}, "QorClient Demo", true, true},
        {"empty expected, gbk name", {Record(gbkName)}, "", true, true},
        {"later occurrence on a boundary", {Record("\x81qor qor")}, "qor", true, true},
        // A second byte that is an ASCII letter belongs to its character: not folded.
        {"second byte not folded", {Record("\x81\x41")}, "\x81\x61", false, false},
        {"second byte exact", {Record("x\x81\x41")}, "\x81\x41", true, true},
        // The expected text ends where the name's character does not.
        {"ends inside a character", {Record("ab\x81\x71")}, "ab\x81", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(AnySignerMatches(test.records, test.expected), test.matches);
        EXPECT_EQ(SignaturesPass(test.records, test.expected), test.passes);
    }
}

TEST(ModuleCheckPieces, ReportLineLayout) {
    // The names hold a bar and a semicolon to show that the line carries them unescaped.
    const SignInfoList records = {Record("Signer|One", kTrustFailed, "CA;A"),
                                  Record("Signer Two", kTrustOk, "CA B")};
    // The largest 32-bit process id must print without a sign. The verdict is that of the first
    // record, 100, although the second record is good.
    EXPECT_EQ(FormatModuleReport(4294967295u, "/host/app", "C:\\mod.dll", records, "ab12"),
              "QorModuleCheck|CertificateCheck|4294967295|/host/app|C:\\mod.dll|true|100|"
              "CA;A;CA B;|Signer|One;Signer Two;|ab12");
    // The "%s" must come through as it stands, so the path may not be used as a format text.
    EXPECT_EQ(FormatModuleReport(7, "", "m%s.dll", {}, ""),
              "QorModuleCheck|CertificateCheck|7||m%s.dll|false||||");
    // A negative verdict keeps its sign.
    EXPECT_EQ(FormatModuleReport(1, "h", "m", {Record("s", -5, "i")}, "d"),
              "QorModuleCheck|CertificateCheck|1|h|m|true|-5|i;|s;|d");
}

}  // namespace

namespace {

// A store entry that stat calls a regular file but whose read fails (a /proc
// file): it is an unreadable store file, and the check of a signed module
// that fails goes on to its report.
TEST_F(ModuleCheckTest, AStoreFileWhoseReadFailsDoesNotStopTheReport) {
    // The name is chosen to come before root.pem, so the failed read happens first and the good
    // certificate must still be reached.
    fs::create_symlink("/proc/self/pagemap", root_->StoreFolder("ROOT") + "a-pagemap.pem");
    const std::string module = trust_fixture::ModuleFile("sha256.dll");
    // The signer is wrong on purpose: a passing check sends nothing, and the report is what shows
    // the verdict.
    EXPECT_FALSE(CheckModuleCertificate(module, "another company"));
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<std::string> fields = SplitFields(reports[0]);
    ASSERT_EQ(fields.size(), 10u) << reports[0];
    EXPECT_EQ(fields[5], "true");
    EXPECT_EQ(fields[6], "0");  // still trusted: root.pem was read after it
    EXPECT_EQ(fields[8], "QorClient Demo Publisher;");
}

}  // namespace
