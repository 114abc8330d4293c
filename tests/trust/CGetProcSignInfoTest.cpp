#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/TextConvert.h"
#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/ToolReports.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/Pkcs7Message.h"

namespace {

using trust_fixture::ModuleFile;
using trust_fixture::PkiFile;
using trust_fixture::StoreRoot;

// The year is a single zero here, which the two-digit format of LocalCertificateTime cannot print,
// so no converted time equals this text.
constexpr const char* kNoTimeStamp = "0-00-00 00:00:00";

std::u16string Wide(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

// "%02d-%02d-%02d %02d:%02d:%02d" of a UTC time in local time.
std::string LocalCertificateTime(int64_t utc) {
    std::optional<platform::SystemTime> local = platform::UnixToLocal(utc);
    // No formatted time looks like this, so a failed conversion shows up as a mismatch in the
    // comparison.
    if (!local) return "?";
    char text[64];
    std::snprintf(text, sizeof(text), "%02d-%02d-%02d %02d:%02d:%02d", local->year, local->month,
                  local->day, local->hour, local->minute, local->second);
    return text;
}

// osslsigncode prints serials without the DER content's leading zero byte.
std::string WithoutLeadingZeroBytes(std::string hex) {
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    // "00c1d2" comes out as "c1d2". The last byte is kept even when it is zero, so a serial of
    // zero stays "00".
    return hex;
}

// SHA-384 and every other name share one code, as the record tells only SHA-1 and SHA-256 apart.
int32_t DigestCode(const std::string& toolName) {
    if (toolName == "SHA1") return kDigestSha1;
    if (toolName == "SHA256") return kDigestSha256;
    return kDigestOther;
}

class SignInfoTest : public testing::Test {
protected:
    static bool Inspect(const std::string& file, SignInfoList* records) {
        const StoreTrustedList trusted(verifier::SystemStores::Load());
        return CGetProcSignInfo::GetProcessCertiInfo(Wide(file), trusted, records);
    }
    static SignInfoList InspectFixture(const std::string& name) {
        SignInfoList records;
        EXPECT_TRUE(Inspect(ModuleFile(name), &records)) << name;
        return records;
    }

    // Holds the time zone for the whole test. The literal times below depend on it: midnight UTC
    // appears in them as 08:00:00.
    trust_fixture::ScopedTimeZone zone_{trust_fixture::kTestTimeZone};
};

// ------------------------------------------------ agreement with the reference tools

struct ToolCase {
    // A name that starts with a slash is used as a full path; others are looked up among the
    // module fixtures.
    const char* file;
    std::vector<const char*> leaves;  // signer certificate of each signature, in order
};

TEST_F(SignInfoTest, RecordsAgreeWithOsslsigncodeAndOpenssl) {
    // Trust exactly what osslsigncode is given: the root, nothing in "CA".
    StoreRoot stores(StoreRoot::Stores::Empty);
    stores.Add("ROOT", "root.pem");
    // A legacy PKCS #9 counter-signature, made here: the script cannot.
    trust_fixture::CounterSignatureOptions counterSignature;
    counterSignature.signingTime = 1622505600;
    const std::string counterSigned = stores.Path() + "/countersigned.dll";
    trust_fixture::WriteBytes(
        counterSigned, trust_fixture::AddCounterSignature(
                           trust_fixture::ReadBytes(ModuleFile("expired.dll")), counterSignature));
    const ToolCase cases[] = {
        {counterSigned.c_str(), {"expired"}},
        {"sha1.dll", {"publisher"}},
        {"sha256.dll", {"publisher"}},
        {"sha384.dll", {"publisher"}},
        {"nested.dll", {"other", "publisher"}},
        {"chinese.dll", {"chinese"}},
        {"other.dll", {"other"}},
        {"expired.dll", {"expired"}},
        {"expired-ts.dll", {"expired"}},
        {"expired-intime.dll", {"expired"}},
        {"wrong-usage.dll", {"wrongusage"}},
        {"big.dll", {"publisher"}},
        // Another time hidden in the token's unsigned digest algorithms: the
        // record shows the genTime that the authority signed, as the tool does.
        {"ts-unsigned-time.dll", {"publisher"}},
    };
    const trust_fixture::ToolCertificate intermediate =
        trust_fixture::OpensslCertificate(PkiFile("intermediate.pem"));
    const trust_fixture::ToolCertificate root =
        trust_fixture::OpensslCertificate(PkiFile("root.pem"));

    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file[0] == '/' ? c.file : ModuleFile(c.file);
        const trust_fixture::ToolVerifyReport tool =
            trust_fixture::OsslsigncodeVerify(file, PkiFile("root.pem"));
        SignInfoList records;
        ASSERT_TRUE(Inspect(file, &records));
        ASSERT_EQ(records.size(), tool.signatures.size());
        ASSERT_EQ(records.size(), c.leaves.size());

        bool allVerified = tool.exitCode == 0;
        for (const trust_fixture::ToolSignature& signature : tool.signatures) {
            allVerified = allVerified && signature.verified && signature.timeStampVerified;
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const SignInfo& record = records[i];
            const trust_fixture::ToolSignature& signature = tool.signatures[i];
            const trust_fixture::ToolCertificate leaf =
                trust_fixture::OpensslCertificate(PkiFile(std::string(c.leaves[i]) + ".pem"));

            EXPECT_EQ(record.signerName,
                      trust_fixture::GbkOf(trust_fixture::CommonNameOf(signature.signerSubject)));
            EXPECT_EQ(record.signerName, trust_fixture::GbkOf(leaf.subjectCommonName));
            EXPECT_EQ(record.issuerName,
                      trust_fixture::GbkOf(trust_fixture::CommonNameOf(signature.signerIssuer)));
            EXPECT_EQ(WithoutLeadingZeroBytes(trust_fixture::CompactHex(record.signerSerial)),
                      signature.signerSerial);
            EXPECT_EQ(WithoutLeadingZeroBytes(trust_fixture::CompactHex(record.signerSerial)),
                      leaf.serial);
            EXPECT_EQ(record.signerExpiry, LocalCertificateTime(leaf.notAfter));
            EXPECT_EQ(trust_fixture::CompactHex(record.issuerSerial), intermediate.serial);
            EXPECT_EQ(record.issuerExpiry, LocalCertificateTime(intermediate.notAfter));
            EXPECT_EQ(record.rootName, root.subjectCommonName);
            EXPECT_EQ(trust_fixture::CompactHex(record.rootSerial), root.serial);
            EXPECT_EQ(record.rootExpiry, LocalCertificateTime(root.notAfter));
            EXPECT_EQ(record.digestAlgorithm, DigestCode(signature.digestName));
            if (signature.timeStamp) {
                std::optional<int64_t> stamped = trust_fixture::LocalTextToUnix(record.timeStamp);
                ASSERT_TRUE(stamped.has_value()) << record.timeStamp;
                EXPECT_NEAR(static_cast<double>(*stamped),
                            static_cast<double>(*signature.timeStamp), 1.0);
            } else {
                EXPECT_EQ(record.timeStamp, kNoTimeStamp);
            }
            EXPECT_EQ(record.trustVerdict, allVerified ? kTrustOk : kTrustFailed);
        }
    }
}

TEST_F(SignInfoTest, CertDetailsAgreeWithOpenssl) {
    for (const char* name : {"root", "root-renewed", "intermediate", "tsa", "publisher", "other",
                             "chinese", "wrongusage"}) {
        SCOPED_TRACE(name);
        const std::string pem = PkiFile(std::string(name) + ".pem");
        const trust_fixture::ToolCertificate tool = trust_fixture::OpensslCertificate(pem);
        std::optional<verifier::Certificate> cert = verifier::Certificate::FromFile(pem);
        ASSERT_TRUE(cert.has_value());
        CertDetail detail;
        ASSERT_TRUE(GetCertDetail(*cert, &detail));
        EXPECT_EQ(platform::Utf16ToUtf8(detail.subjectName), tool.subjectCommonName);
        EXPECT_EQ(platform::Utf16ToUtf8(detail.issuerName), tool.issuerCommonName);
        // Both sides are stripped, so the comparison holds whether or not a source shows the
        // leading zero byte.
        EXPECT_EQ(WithoutLeadingZeroBytes(trust_fixture::CompactHex(detail.serial)),
                  WithoutLeadingZeroBytes(tool.serial));
        EXPECT_EQ(detail.expiry, LocalCertificateTime(tool.notAfter));
        EXPECT_EQ(trust_fixture::CompactHex(detail.thumbprint), tool.sha1);
        // A SHA-1 thumbprint has 20 bytes, each written as two digits and a space, which makes 60
        // characters including the space at the end.
        EXPECT_EQ(detail.thumbprint.size(), 20u * 3);
        EXPECT_EQ(trust_fixture::CompactHex(detail.subjectKeyId), tool.subjectKeyId);
        // Only a bare key identifier fits the record's form; the one of
        // "wrongusage" also names its issuer and serial.
        const bool bareKeyId = std::string(name) != "wrongusage";
        EXPECT_EQ(trust_fixture::CompactHex(detail.authorityKeyId),
                  bareKeyId ? tool.authorityKeyId : "");
    }
}

// ------------------------------------------------ the cases of the record format

TEST_F(SignInfoTest, SerialIsHexTextMostSignificantByteFirst) {
    StoreRoot stores;
    // Each byte is followed by a space, the last one too, so code that compares serials must keep
    // the trailing space.
    EXPECT_EQ(InspectFixture("sha256.dll").front().signerSerial, "0a ff ");
    // The DER content keeps its leading zero byte.
    EXPECT_EQ(InspectFixture("other.dll").front().signerSerial, "00 c1 d2 ");
    EXPECT_EQ(InspectFixture("sha256.dll").front().issuerSerial, "02 ");
}

TEST_F(SignInfoTest, DigestAlgorithmCodes) {
    StoreRoot stores;
    EXPECT_EQ(InspectFixture("sha1.dll").front().digestAlgorithm, kDigestSha1);
    EXPECT_EQ(InspectFixture("sha256.dll").front().digestAlgorithm, kDigestSha256);
    EXPECT_EQ(InspectFixture("sha384.dll").front().digestAlgorithm, kDigestOther);
}

// The primary signature comes first and the nested one second, each with its own signer, digest
// and time stamp. Only the verdict is shared.
TEST_F(SignInfoTest, PrimaryThenNestedWithTheSameVerdict) {
    StoreRoot stores;
    const SignInfoList records = InspectFixture("nested.dll");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].signerName, "Other Software Company");
    EXPECT_EQ(records[0].digestAlgorithm, kDigestSha256);
    EXPECT_EQ(records[1].signerName, "QorClient Demo Publisher");
    EXPECT_EQ(records[1].digestAlgorithm, kDigestOther);
    EXPECT_NE(records[0].timeStamp, kNoTimeStamp);
    EXPECT_NE(records[1].timeStamp, kNoTimeStamp);
    EXPECT_EQ(records[0].trustVerdict, kTrustOk);
    EXPECT_EQ(records[1].trustVerdict, kTrustOk);

    // An untrusted file gives the one verdict to both records.
    StoreRoot untrusted(StoreRoot::Stores::Empty);
    // The newer StoreRoot is the one in force here, although the first is still alive. The records
    // are still complete in number; only the verdict changes.
    const SignInfoList failed = InspectFixture("nested.dll");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].trustVerdict, kTrustFailed);
    EXPECT_EQ(failed[1].trustVerdict, kTrustFailed);
}

// A nested signature that cannot be described costs only its own record. When the primary
// signature lacks its issuer the whole call fails instead, as the missing-issuer.dll case further
// down shows.
TEST_F(SignInfoTest, NestedSignatureWithoutItsIssuerIsLeftOut) {
    StoreRoot stores;
    const SignInfoList records = InspectFixture("nested-missing-issuer.dll");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signerName, "QorClient Demo Publisher");
    EXPECT_EQ(records[0].digestAlgorithm, kDigestSha1);
}

TEST_F(SignInfoTest, CaEntryPreferredOverRoot) {
    StoreRoot stores;
    EXPECT_EQ(InspectFixture("sha256.dll").front().rootSerial, "01 ");
    // A renewed root of the same name in "CA" comes first in the trusted list.
    stores.Add("CA", "root-renewed.pem");
    // Both roots carry the same name, so only serial and expiry tell which entry was taken. The
    // file is the same as before; the change from "01 " to "77 " comes from the added store entry
    // alone.
    const SignInfo record = InspectFixture("sha256.dll").front();
    EXPECT_EQ(record.rootName, "QorClient Test Root CA");
    EXPECT_EQ(record.rootSerial, "77 ");
    EXPECT_EQ(record.rootExpiry, "2040-01-01 08:00:00");
}

TEST_F(SignInfoTest, NoTrustedEntryLeavesRootFieldsEmpty) {
    StoreRoot stores(StoreRoot::Stores::Empty);
    const SignInfoList records = InspectFixture("sha256.dll");
    ASSERT_EQ(records.size(), 1u);
    // The root's name is known without a trusted entry, being the issuer name of the intermediate.
    // Serial and expiry come from the matching entry and stay empty without one.
    EXPECT_EQ(records[0].rootName, "QorClient Test Root CA");
    EXPECT_EQ(records[0].rootSerial, "");
    EXPECT_EQ(records[0].rootExpiry, "");
    EXPECT_EQ(records[0].issuerName, "QorClient Test Code Signing CA");
    EXPECT_EQ(records[0].trustVerdict, kTrustFailed);
}

TEST_F(SignInfoTest, RecordTimesAreLocal) {
    StoreRoot stores;
    const SignInfo record = InspectFixture("sha1.dll").front();
    EXPECT_EQ(record.signerExpiry, "2045-01-01 08:00:00");
    EXPECT_EQ(record.timeStamp, kNoTimeStamp);
    // Overrides the fixture's zone until the end of the test. The certificate is the same, so the
    // two expiry texts are one instant written eight hours apart.
    trust_fixture::ScopedTimeZone utc("UTC0");
    EXPECT_EQ(InspectFixture("sha1.dll").front().signerExpiry, "2045-01-01 00:00:00");
}

TEST_F(SignInfoTest, AlteredFileKeepsItsRecords) {
    StoreRoot stores;
    // Confirms with the reference tool that the file's digest really does not match, so that the
    // failed verdict below has the intended cause. The quotes keep paths with spaces whole in the
    // shell command.
    const trust_fixture::CommandResult tool =
        trust_fixture::RunCommand("osslsigncode verify -CAfile '" + PkiFile("root.pem") +
                                  "' -in '" + ModuleFile("altered.dll") + "'");
    EXPECT_NE(tool.exitCode, 0);
    EXPECT_NE(tool.output.find("MISMATCH"), std::string::npos);
    const SignInfoList records = InspectFixture("altered.dll");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signerName, "QorClient Demo Publisher");
    EXPECT_EQ(records[0].trustVerdict, kTrustFailed);
}

TEST_F(SignInfoTest, NothingAppendedWithoutADescribablePrimarySignature) {
    StoreRoot stores;
    // Four ways to have no usable primary signature: none present, not a PE file, an issuer
    // certificate that is missing, and a file that does not exist.
    for (std::string file : {ModuleFile("unsigned.dll"), ModuleFile("not-pe.bin"),
                             ModuleFile("missing-issuer.dll"), stores.Path() + "/no-such.dll"}) {
        SCOPED_TRACE(file);
        // The list starts with one recognisable record, so the checks after the call reveal a
        // failed inspection that clears, overwrites or extends it.
        SignInfoList records(1);
        records[0].signerName = "earlier";
        records[0].trustVerdict = 55;
        EXPECT_FALSE(Inspect(file, &records));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].trustVerdict, 55);
    }
}

// A caller can collect the records of several files in one list, because new ones go behind those
// already there.
TEST_F(SignInfoTest, AppendsAfterEarlierRecords) {
    StoreRoot stores;
    SignInfoList records(1);
    records[0].trustVerdict = 55;
    ASSERT_TRUE(Inspect(ModuleFile("sha256.dll"), &records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].trustVerdict, 55);
    EXPECT_EQ(records[1].trustVerdict, kTrustOk);
}

TEST_F(SignInfoTest, ChineseNamesAreGbk) {
    StoreRoot stores;
    const SignInfo record = InspectFixture("chinese.dll").front();
    // 示例发布者 in code page 936.
    EXPECT_EQ(record.signerName, "\xCA\xBE\xC0\xFD\xB7\xA2\xB2\xBC\xD5\xDF");
}

TEST_F(SignInfoTest, CounterSignatureTimeInTheRecord) {
    StoreRoot stores;
    trust_fixture::CounterSignatureOptions options;
    options.signingTime = 1622505600;  // 2021-06-01 00:00:00 UTC
    // The counter-signature is added to a copy in memory and written under a new name, which
    // leaves the fixture file as it was.
    const trust_fixture::Bytes image = trust_fixture::AddCounterSignature(
        trust_fixture::ReadBytes(ModuleFile("expired.dll")), options);
    const std::string file = stores.Path() + "/countersigned.dll";
    trust_fixture::WriteBytes(file, image);
    SignInfoList records;
    ASSERT_TRUE(Inspect(file, &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].timeStamp, "2021-06-01 08:00:00");
    // The signer's certificate expired in 2022; it was valid when counter-signed.
    EXPECT_EQ(records[0].trustVerdict, kTrustOk);
}

// Each round wraps the previous result in the same signature once more, from one level up to one
// past the limit. With a limit of L, depth L gives L + 1 records, the primary and L nested ones.
// Depth L + 1 also gives L + 1, because the innermost signature is no longer reached.
TEST_F(SignInfoTest, NestingIsFollowedToItsLimit) {
    StoreRoot stores;
    const trust_fixture::Bytes image = trust_fixture::ReadBytes(ModuleFile("sha1.dll"));
    const trust_fixture::Bytes blob = trust_fixture::ExtractSignature(image);
    trust_fixture::Bytes nested = blob;
    for (int depth = 1; depth <= verifier::kMaxSignatureNesting + 1; ++depth) {
        SCOPED_TRACE(depth);
        // The same valid signature, nested `depth` levels deep.
        nested = trust_fixture::NestSignature(blob, nested);
        const std::string file = stores.Path() + "/deep.dll";
        trust_fixture::WriteBytes(file, trust_fixture::ReplaceSignature(image, nested));
        SignInfoList records;
        // Going past the limit is not a failure of the call: the records that were reached are
        // still delivered, and the verdict alone tells that something was left unchecked.
        ASSERT_TRUE(Inspect(file, &records));
        const bool followed = depth <= verifier::kMaxSignatureNesting;
        EXPECT_EQ(records.size(), static_cast<std::size_t>(followed ? depth + 1 : depth));
        // A signature that is not followed cannot be checked either.
        EXPECT_EQ(records.front().trustVerdict, followed ? kTrustOk : kTrustFailed);
    }
}

// ------------------------------------------------ the trusted-store list

TEST_F(SignInfoTest, StoreCertificatesInStoreThenFileNameOrder) {
    StoreRoot stores(StoreRoot::Stores::Empty);
    stores.Add("CA", "intermediate.pem", "b-intermediate.pem");
    stores.Add("CA", "root-renewed.der", "a-renewed.der");  // DER, sorts first
    stores.Add("ROOT", "root.pem");
    stores.Add("SPC", "publisher.der");
    stores.Add("MY", "other.pem");
    stores.Add("MY", "publisher.key", "zz-not-a-certificate.txt");
    stores.Add("Disallowed", "chinese.pem");  // not part of the list

    auto listed = [] {
        std::vector<CertDetail> details;
        StoreTrustedList(verifier::SystemStores::Load()).ForEach([&](const CertDetail& detail) {
            details.push_back(detail);
        });
        return details;
    };
    const std::vector<CertDetail> list = listed();
    std::vector<std::string> serials;
    for (const CertDetail& detail : list) serials.push_back(detail.serial);
    EXPECT_EQ(serials, (std::vector<std::string>{"77 ", "02 ", "01 ", "0a ff ", "00 c1 d2 "}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1].subjectName, u"QorClient Test Code Signing CA");
    EXPECT_EQ(list[1].issuerName, u"QorClient Test Root CA");

    // A store that does not open is skipped.
    std::filesystem::remove_all(stores.StoreFolder("CA"));
    const std::vector<CertDetail> withoutCa = listed();
    ASSERT_EQ(withoutCa.size(), 3u);
    EXPECT_EQ(withoutCa[0].serial, "01 ");
}

}  // namespace
