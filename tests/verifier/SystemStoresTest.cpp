#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextConvert.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/SystemStores.h"
#include "verifier/TrustProvider.h"

namespace {

using trust_fixture::ModuleFile;
using trust_fixture::PkiFile;
using trust_fixture::StoreRoot;
using verifier::StoreFinding;

// A file that can't be opened gives an empty string, not an error.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// a following load reads it. Existing content is replaced.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";

// A bundle as an administrator drops it in: many certificates, ours not first.
std::string Bundle(int* count) {
    std::string bundle;
    *count = 0;
    // Without the system bundle the test still runs, with the four fixture certificates alone and
    // a count of 4.
    if (std::filesystem::exists(kDebianBundle)) {
        bundle = Text(kDebianBundle);
        // Counts by BEGIN lines, so the loaded store matches only if no block is dropped or merged
        // with another. Searching from at + 1 moves past the line just found.
        for (std::size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
             at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
            ++*count;
        }
    }
    // The order matters: chinese.pem has to stay last, because the test looks for its subject at
    // the end of the listing. Each file adds 1 to the count, so it has to hold exactly one
    // certificate.
    for (const char* pem : {"tsa.pem", "other.pem", "root.pem", "chinese.pem"}) {
        bundle += Text(PkiFile(pem));
        ++*count;
    }
    return bundle;
}

int32_t Verdict(const std::string& file) { return VerifyFileTrust(platform::Utf8ToUtf16(file)); }

TEST(SystemStoresTest, EveryCertificateOfABundleIsLoaded) {
    StoreRoot stores(StoreRoot::Stores::Empty);
    stores.Add("CA", "intermediate.pem");
    int count = 0;
    WriteText(stores.StoreFolder("ROOT") + "ca-certificates.crt", Bundle(&count));

    const verifier::SystemStores loaded = verifier::SystemStores::Load();
    EXPECT_EQ(loaded.Store("ROOT").Certificates().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
    // The listing holds them all too, after the one of "CA".
    const StoreTrustedList list(loaded);
    std::vector<std::u16string> subjects;
    list.ForEach([&](const CertDetail& detail) { subjects.push_back(detail.subjectName); });
    ASSERT_EQ(subjects.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(platform::Utf16ToUtf8(subjects.back()), "示例发布者");
    // The root's fields in the record come from its entry in the bundle.
    SignInfoList records;
    ASSERT_TRUE(CGetProcSignInfo::GetProcessCertiInfo(
        platform::Utf8ToUtf16(ModuleFile("sha256.dll")), list, &records));
    EXPECT_EQ(records[0].rootSerial, "01 ");
}

TEST(SystemStoresTest, WhatCannotBeUsedIsNamedAndSkipped) {
    StoreRoot stores;  // root.pem in ROOT, intermediate.pem in CA
    // The prefixes a- to e- put the files in the order of the expected list, which is compared
    // index by index. The root.pem already in the folder yields no finding.
    const std::string root = stores.StoreFolder("ROOT");
    WriteText(root + "a-notes.txt", "not a certificate\n");
    WriteText(root + "b-empty.der", "");
    // A key block before a certificate: the certificate is still used.
    WriteText(root + "c-mixed.pem", Text(PkiFile("tsa.key")) + Text(PkiFile("root-renewed.pem")));
    // A PEM block whose base64 is damaged.
    WriteText(root + "d-damaged.pem",
              "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
    stores.Add("ROOT", "expired.pem", "e-expired.pem");

    const verifier::SystemStores loaded = verifier::SystemStores::Load();
    struct Expected {
        std::string file;
        StoreFinding::Kind kind;
        int entry;
        bool skipped;
    };
    // Entry 1 is the first PEM block of a file, here the key in c-mixed.pem and the damaged block
    // in d-damaged.pem; 0 points to no block. An expired root is reported but not skipped, so it
    // still counts as loaded.
    const std::vector<Expected> expected = {
        {"a-notes.txt", StoreFinding::Kind::NotACertificate, 0, true},
        {"b-empty.der", StoreFinding::Kind::NotACertificate, 0, true},
        {"c-mixed.pem", StoreFinding::Kind::NotACertificate, 1, true},
        {"d-damaged.pem", StoreFinding::Kind::NotACertificate, 1, true},
        {"e-expired.pem", StoreFinding::Kind::ExpiredRoot, 0, false},
    };
    // Has to be fatal, since the loop and the lines after it index the findings.
    ASSERT_EQ(loaded.Findings().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const StoreFinding& finding = loaded.Findings()[i];
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(finding.file, root + expected[i].file);
        EXPECT_EQ(finding.folder, root);
        EXPECT_EQ(finding.store, "ROOT");
        EXPECT_EQ(finding.kind, expected[i].kind);
        EXPECT_EQ(finding.entry, expected[i].entry);
        EXPECT_EQ(finding.skipped, expected[i].skipped);
    }
    EXPECT_EQ(loaded.Findings()[2].detail, "PEM block \"PRIVATE KEY\"");
    EXPECT_EQ(loaded.Findings()[4].detail, "QorClient Demo Publisher 2020");
    EXPECT_EQ(std::string(verifier::StoreFindingId(loaded.Findings()[4].kind)), "expired-root");
    // root.pem, the renewed root of c-mixed.pem, the expired one.
    EXPECT_EQ(loaded.Store("ROOT").Certificates().size(), 3u);
    // The unusable files beside the root don't spoil the verdict for a file that chains to it.
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
}

TEST(SystemStoresTest, UnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    StoreRoot stores;
    const std::string file = stores.StoreFolder("CA") + "locked.pem";
    stores.Add("CA", "intermediate.pem", "locked.pem");
    // Takes read permission from the owner too, so opening the file fails although it is listed in
    // the folder and holds a good certificate.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    const verifier::SystemStores loaded = verifier::SystemStores::Load();
    ASSERT_EQ(loaded.Findings().size(), 1u);
    EXPECT_EQ(loaded.Findings()[0].kind, StoreFinding::Kind::Unreadable);
    EXPECT_EQ(loaded.Findings()[0].file, file);
    EXPECT_FALSE(loaded.Findings()[0].detail.empty());
}

// A store is read afresh for every check: a root removed takes effect at once.
TEST(SystemStoresTest, ChangesTakeEffectAtTheNextCheck) {
    StoreRoot stores;
    // The same file is checked three times, so only the store can change the verdict. The second
    // check would catch a remembered success, the third a remembered failure.
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
    stores.Remove("ROOT", "root.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustFailed);
    stores.Add("ROOT", "root.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
}

}  // namespace
