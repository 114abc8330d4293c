// The certificate stores as the inspector and the doctor read them: one store
// reader for the library and both tools, so both count the same certificates
// and name the same skipped files and blocks; what cannot be read, or is too
// large, is named and skipped, and the check goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/ChildProcess.h"
#include "tests/trust/TrustFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSigCheck = QOR_SIGCHECK_PATH;
constexpr const char* kDoctor = QOR_DOCTOR_PATH;
constexpr const char* kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool HasLine(const std::string& output, const std::string& line) {
    std::istringstream in(output);
    for (std::string each; std::getline(in, each);)
        if (each == line) return true;
    return false;
}

void Sparse(const std::string& path, off_t size) {
    std::ofstream(path).close();
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// A bundle of many certificates and a file with a key block before its
// certificate: certificates are counted, not files, and the skipped block is
// named by both tools.
TEST(StoreReading, DoctorAndInspectorCountTheSameCertificates) {
    trust_fixture::StoreRoot root;  // root.pem in ROOT, intermediate.pem in CA
    const std::string folder = root.StoreFolder("ROOT");
    std::string bundle = fs::exists(kDebianBundle) ? Text(kDebianBundle) : std::string();
    bundle += Text(trust_fixture::PkiFile("tsa.pem"));
    std::ofstream(folder + "bundle.crt", std::ios::binary) << bundle;
    std::ofstream(folder + "mixed.pem", std::ios::binary)
        << Text(trust_fixture::PkiFile("tsa.key")) << Text(trust_fixture::PkiFile("other.pem"));
    const int inRoot = 1 + Count(bundle, "-----BEGIN CERTIFICATE-----") + 1;

    ProcessResult doctor = RunProcess({kDoctor});
    EXPECT_TRUE(HasLine(doctor.out, "  store ROOT         : " + folder + ": " +
                                        std::to_string(inRoot) + " certificate(s), 1 skipped"))
        << doctor.out;
    EXPECT_TRUE(HasLine(doctor.out,
                        "    skipped          : mixed.pem (entry 1) "
                        "(not-a-certificate: PEM block \"PRIVATE KEY\")"))
        << doctor.out;
    EXPECT_TRUE(HasLine(doctor.out, "  store CA           : " + root.StoreFolder("CA") +
                                        ": 1 certificate(s), 0 skipped"))
        << doctor.out;

    ProcessResult sigcheck = RunProcess({kSigCheck, trust_fixture::ModuleFile("sha256.dll")});
    EXPECT_EQ(sigcheck.exitCode, 0) << sigcheck.out << sigcheck.err;
    EXPECT_TRUE(HasLine(sigcheck.out, "trusted certs      : " + std::to_string(inRoot + 1)))
        << sigcheck.out;
    EXPECT_TRUE(HasLine(sigcheck.out, "store finding      : skipped " + folder +
                                          "mixed.pem (entry 1): not-a-certificate (PEM block "
                                          "\"PRIVATE KEY\")"))
        << sigcheck.out;
}

// Each store file that cannot be used is named with why, both tools go on, and
// the module, whose root is read after it, is still trusted.
TEST(StoreReading, UnreadableAndOversizeStoreFilesAreNamedAndSkipped) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> make;
        std::string file;                                        // in ROOT
        std::function<std::string(const std::string&)> finding;  // id (detail), given the folder
    };
    const auto fixed = [](const std::string& text) {
        return [text](const std::string&) { return text; };
    };
    const std::vector<Case> cases = {
        {"a /proc file whose read fails",
         [](const std::string& folder) {
             fs::create_symlink("/proc/self/pagemap", folder + "a-pagemap.pem");
         },
         "a-pagemap.pem", fixed("unreadable (Invalid argument)")},
        {"a FIFO",
         [](const std::string& folder) {
             ASSERT_EQ(::mkfifo((folder + "a-pipe.pem").c_str(), 0644), 0);
         },
         "a-pipe.pem", fixed("unreadable (not a regular file (a FIFO))")},
        {"a file over the limit of a store file",
         [](const std::string& folder) { Sparse(folder + "a-huge.pem", 200 << 20); }, "a-huge.pem",
         fixed("too-large (209715200 bytes, over the limit of 2097152 bytes of a store file)")},
        {"files together over the limit of a store",
         [](const std::string& folder) {
             for (const char* name : {"z1.pem", "z2.pem", "z3.pem", "z4.pem"})
                 Sparse(folder + name, 2 << 20);
         },
         "z4.pem",
         [](const std::string& folder) {
             // root.pem and three of them were read.
             const uint64_t left = (8 << 20) - fs::file_size(folder + "root.pem") - 3 * (2 << 20);
             return "too-large (2097152 bytes, over the " + std::to_string(left) +
                    " bytes left of the limit of 8388608 bytes of a store)";
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        trust_fixture::StoreRoot root;
        const std::string folder = root.StoreFolder("ROOT");
        test.make(folder);
        const std::string finding = test.finding(folder);
        ProcessResult sigcheck =
            RunProcess({kSigCheck, trust_fixture::ModuleFile("sha256.dll")}, {}, 30000);
        EXPECT_EQ(sigcheck.exitCode, 0) << sigcheck.out << sigcheck.err;
        EXPECT_TRUE(HasLine(sigcheck.out,
                            "store finding      : skipped " + folder + test.file + ": " + finding))
            << sigcheck.out;
        ProcessResult doctor = RunProcess({kDoctor}, {}, 30000);
        const std::size_t open = finding.find(' ');
        const std::string detail = finding.substr(open + 2, finding.size() - open - 3);
        EXPECT_TRUE(HasLine(doctor.out, "    skipped          : " + test.file + " (" +
                                            finding.substr(0, open) + ": " + detail + ")"))
            << doctor.out;
    }
}

// The build's expected signer, not ASCII here, takes the one road to GBK that
// certificate names take, as a typed one does: the tool gives the library's
// verdict.
TEST(StoreReading, ANonAsciiBuildSignerMatchesAsTheLibrarysDoes) {
    trust_fixture::StoreRoot root;
    ProcessResult result =
        RunProcess({QOR_SIGCHECK_CHINESE_SIGNER_PATH, trust_fixture::ModuleFile("chinese.dll")});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "expected signer    : 示例")) << result.out;
    EXPECT_TRUE(HasLine(result.out, "check              : pass")) << result.out;
}

}  // namespace
