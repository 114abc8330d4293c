// The reasons that InspectModule gives beside the verdict, for the causes
// that only an edited signature shows, and the administrators' table.
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextConvert.h"
#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"
#include "trust/ModuleInspection.h"

namespace {

using trust_fixture::Bytes;
using trust_fixture::ModuleFile;
using trust_fixture::StoreRoot;

// OpenSSL hands the content out as const. The cast lets a test flip bits inside the decoded
// structure; the length stays as it is.
unsigned char* Mutable(ASN1_STRING* text) {
    return const_cast<unsigned char*>(ASN1_STRING_get0_data(text));
}

Bytes Fixture(const std::string& name) { return trust_fixture::ReadBytes(ModuleFile(name)); }

// A second, empty certificate-table entry after the signature: outside the
// signed digest, so the file stays trusted.
Bytes WithExtraTableEntry(Bytes image) {
    // Position of the certificate table's entry, 216 for these fixtures: PE header at 0x40, 4
    // signature bytes, 20 of file header, 96 of optional header before the directories, then four
    // entries of 8 bytes. The 96 holds for 32-bit modules only. The entry has the table's file
    // offset first and its size 4 bytes later.
    const std::size_t directory = 0x40 + 4 + 20 + 96 + 4 * 8;
    const auto read32 = [&image](std::size_t at) {
        return static_cast<uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                     image[at + 3] << 24);
    };
    const uint32_t size = read32(directory + 4);
    // The length of 8 covers just the entry's own header, so it has no content.
    const Bytes entry = {8, 0, 0, 0, 0x00, 0x02, 0x01, 0x00};
    // Appending at the end of the file extends the table only when the table is the last thing in
    // it.
    image.insert(image.end(), entry.begin(), entry.end());
    const uint32_t grown = size + 8;
    // Written back lowest byte first: a size of 0x0FF8 grows to 0x1000 and is stored as 00 10 00
    // 00. Without this the new entry would lie outside the table and stay unnoticed.
    for (int i = 0; i < 4; ++i) image[directory + 4 + i] = static_cast<uint8_t>(grown >> (8 * i));
    return image;
}

class ReasonTest : public testing::Test {
protected:
    // A second call with the same name replaces the file, so inspect one image before writing the
    // next.
    std::string Write(const std::string& name, const Bytes& image) {
        const std::string file = stores_.Path() + "/" + name;
        trust_fixture::WriteBytes(file, image);
        return file;
    }
    StoreRoot stores_;
};

TEST_F(ReasonTest, EditedSignaturesHaveTheirReasons) {
    struct Case {
        const char* name;
        Bytes image;
        std::string id;
        int32_t verdict;  // of the records; -1: no record
        uint32_t unread;
    };
    const Bytes good = Fixture("sha256.dll");
    const std::vector<Case> cases = {
        {"garbage signature", trust_fixture::ReplaceSignature(good, Bytes(64, 0x30)),
         "signature-undecodable", -1, 0},
        {"signature value changed",
         trust_fixture::EditPrimarySigner(
             good, [](PKCS7_SIGNER_INFO* signer) { Mutable(signer->enc_digest)[10] ^= 0x01; }),
         "signature-invalid", kTrustFailed, 0},
        {"message digest changed",
         trust_fixture::EditPrimarySigner(good,
                                          [](PKCS7_SIGNER_INFO* signer) {
                                              // The signature covers these attributes, so it no
                                              // longer fits either; the reason must still name the
                                              // digest mismatch.
                                              Mutable(PKCS7_digest_from_attributes(
                                                  signer->auth_attr))[0] ^= 0x01;
                                          }),
         "message-digest-mismatch", kTrustFailed, 0},
        {"signer serial changed",
         trust_fixture::EditPrimarySigner(good,
                                          [](PKCS7_SIGNER_INFO* signer) {
                                              // A signer points to its certificate by issuer and
                                              // serial number. With a serial that no certificate
                                              // in the signature has, there is no signer to
                                              // describe, hence no record.
                                              ASN1_INTEGER_set(signer->issuer_and_serial->serial,
                                                               12345);
                                          }),
         "signer-certificate-missing", -1, 0},
        {"a further table entry", WithExtraTableEntry(good), "trusted", kTrustOk, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("edited.dll", c.image);
        const ModuleInspection inspection = InspectModule(file);
        EXPECT_EQ(inspection.reason.id, c.id);
        EXPECT_EQ(inspection.reason.text, WordsOf(c.id).text);
        EXPECT_FALSE(inspection.reason.text.empty());
        EXPECT_EQ(inspection.reason.unreadTableEntries, c.unread);
        // Without records there is no verdict to compare, and reading records[0] below would be
        // out of range.
        if (c.verdict < 0) {
            EXPECT_TRUE(inspection.records.empty());
            continue;
        }
        ASSERT_FALSE(inspection.records.empty());
        EXPECT_EQ(inspection.records[0].trustVerdict, c.verdict);
        EXPECT_TRUE(inspection.reason.providerAsked);
        // The signature in which the check failed; none when it passed.
        EXPECT_EQ(inspection.reason.signature, c.verdict == kTrustOk ? 0 : 1);
    }
}

TEST_F(ReasonTest, UnreadableAndDamagedFiles) {
    EXPECT_EQ(InspectModule(stores_.Path() + "/absent.dll").reason.id, "module-unreadable");
    // The byte changed is at 216 + 5, the second lowest of the table size, so the size becomes at
    // least 0x7F00, or 32512 bytes.
    Bytes image = Fixture("sha256.dll");
    // The directory entry's size points past the end of the file.
    image[0x40 + 4 + 20 + 96 + 4 * 8 + 5] = 0x7F;
    const ModuleInspection damaged = InspectModule(Write("damaged.dll", image));
    EXPECT_EQ(damaged.reason.id, "certificate-table-malformed");
    EXPECT_TRUE(damaged.records.empty());
}

// The image digests are the ones compared, and the computed one moves with
// the bytes while the signed one does not.
TEST_F(ReasonTest, ImageDigestsComputedAndSigned) {
    const ModuleInspection good = InspectModule(ModuleFile("sha256.dll"));
    const ModuleInspection altered = InspectModule(ModuleFile("altered.dll"));
    EXPECT_EQ(good.reason.digestAlgorithm, "sha256");
    // 32 bytes of SHA-256 written as 64 hex digits.
    EXPECT_EQ(good.reason.imageDigestComputed.size(), 64u);
    EXPECT_EQ(good.reason.imageDigestComputed, good.reason.imageDigestSigned);
    // Both files carry the same signed digest, so the difference below comes from the image bytes
    // alone.
    EXPECT_EQ(altered.reason.imageDigestSigned, good.reason.imageDigestSigned);
    EXPECT_NE(altered.reason.imageDigestComputed, altered.reason.imageDigestSigned);
    EXPECT_EQ(altered.reason.providerStatusName, "TRUST_E_BAD_DIGEST");
}

// The inspection's records are the design's: the same as GetProcessCertiInfo
// gives with the trusted-store list of the stores.
TEST_F(ReasonTest, RecordsAreThoseOfTheDesignsCalls) {
    // The names cover one and two signatures, non-ASCII text, a changed image, an expired case and
    // missing issuers, so that the two routes are compared on failures as well as on good files.
    for (const char* name : {"sha256.dll", "nested.dll", "chinese.dll", "altered.dll",
                             "expired.dll", "nested-missing-issuer.dll", "missing-issuer.dll"}) {
        SCOPED_TRACE(name);
        const StoreTrustedList trusted(verifier::SystemStores::Load());
        SignInfoList expected;
        CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(ModuleFile(name)), trusted,
                                              &expected);
        const SignInfoList records = InspectModule(ModuleFile(name)).records;
        // Must stop the test when the counts differ, since the loop indexes both lists with the
        // same number.
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].signerName, expected[i].signerName);
            EXPECT_EQ(records[i].issuerSerial, expected[i].issuerSerial);
            EXPECT_EQ(records[i].rootName, expected[i].rootName);
            EXPECT_EQ(records[i].rootSerial, expected[i].rootSerial);
            EXPECT_EQ(records[i].rootExpiry, expected[i].rootExpiry);
            EXPECT_EQ(records[i].timeStamp, expected[i].timeStamp);
            EXPECT_EQ(records[i].digestAlgorithm, expected[i].digestAlgorithm);
            EXPECT_EQ(records[i].trustVerdict, expected[i].trustVerdict);
        }
    }
}

// docs/administrators.md has a row for every reason, in the code's words.
TEST(ReasonTable, AdministratorsGuideListsEveryReason) {
    std::ifstream guide(QORCLIENT_ADMINISTRATORS_GUIDE);
    ASSERT_TRUE(guide.good());
    std::stringstream text;
    text << guide.rdbuf();
    for (const std::string& id : ReasonIds()) {
        SCOPED_TRACE(id);
        // The closing bar is part of the search, so a cell with further words after the code's
        // text does not count as a match.
        const std::string row = "| `" + id + "` | " + WordsOf(id).text + " | ";
        EXPECT_NE(text.str().find(row), std::string::npos);
    }
}

}  // namespace
