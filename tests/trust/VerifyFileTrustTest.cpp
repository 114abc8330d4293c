#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <string>

#include "platform/TextConvert.h"
#include "platform/TrustProvider.h"
#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/ToolReports.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"

namespace {

using trust_fixture::Bytes;
using trust_fixture::ModuleFile;
using trust_fixture::StoreRoot;

unsigned char* Mutable(ASN1_STRING* text) {
    return const_cast<unsigned char*>(ASN1_STRING_get0_data(text));
}

int32_t Verdict(const std::string& file) { return VerifyFileTrust(platform::Utf8ToUtf16(file)); }

class VerdictTest : public testing::Test {
protected:
    // Writes a variant of a fixture into the store root's folder.
    std::string Write(const std::string& name, const Bytes& image) {
        const std::string file = stores_.Path() + "/" + name;
        trust_fixture::WriteBytes(file, image);
        return file;
    }
    static Bytes Fixture(const std::string& name) {
        return trust_fixture::ReadBytes(ModuleFile(name));
    }

    StoreRoot stores_;
};

TEST_F(VerdictTest, FixtureVerdicts) {
    struct Case {
        const char* file;
        int32_t verdict;
    };
    const Case cases[] = {
        {"sha1.dll", kTrustOk},
        {"sha256.dll", kTrustOk},
        {"sha384.dll", kTrustOk},
        {"nested.dll", kTrustOk},
        {"chinese.dll", kTrustOk},
        {"other.dll", kTrustOk},
        {"big.dll", kTrustOk},
        // The intermediate missing from the signature comes from "CA".
        {"missing-issuer.dll", kTrustOk},
        {"nested-missing-issuer.dll", kTrustOk},
        {"unsigned.dll", kTrustNoSignature},
        {"big-unsigned.dll", kTrustNoSignature},
        {"not-pe.bin", kTrustNoSignature},
        {"altered.dll", kTrustFailed},
        {"expired.dll", kTrustFailed},
        // Time-stamped after the certificate expired.
        {"expired-ts.dll", kTrustFailed},
        // A server-authentication certificate cannot sign code.
        {"wrong-usage.dll", kTrustFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Verdict(ModuleFile(c.file)), c.verdict);
    }
    EXPECT_EQ(Verdict(stores_.Path() + "/no-such.dll"), kTrustFailed);
}

TEST_F(VerdictTest, ChainNeedsTheRootStore) {
    stores_.Remove("ROOT", "root.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustFailed);
    // In "CA" the root only helps to build the chain; it is not trusted there.
    stores_.Add("CA", "root.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustFailed);
    stores_.Add("ROOT", "root.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
}

TEST_F(VerdictTest, IntermediatesComeFromTheSignatureOrCa) {
    stores_.Remove("CA", "intermediate.pem");
    EXPECT_EQ(Verdict(ModuleFile("sha256.dll")), kTrustOk);
    EXPECT_EQ(Verdict(ModuleFile("missing-issuer.dll")), kTrustFailed);
    // Every nested signature must verify too.
    EXPECT_EQ(Verdict(ModuleFile("nested-missing-issuer.dll")), kTrustFailed);
}

TEST_F(VerdictTest, TimeStampTimeJudgesTheCertificates) {
    // osslsigncode's TSA may stamp its own clock rather than the requested
    // time: the expectation follows the time that the token really carries.
    const trust_fixture::ToolVerifyReport tool = trust_fixture::OsslsigncodeVerify(
        ModuleFile("expired-intime.dll"), trust_fixture::PkiFile("root.pem"));
    ASSERT_EQ(tool.signatures.size(), 1u);
    ASSERT_TRUE(tool.signatures[0].timeStamp.has_value());
    const int64_t stamped = *tool.signatures[0].timeStamp;
    const bool whileValid = stamped >= 1577836800 && stamped < 1640995200;  // 2020, 2021
    EXPECT_EQ(Verdict(ModuleFile("expired-intime.dll")), whileValid ? kTrustOk : kTrustFailed);
    EXPECT_EQ(tool.signatures[0].verified, whileValid);
}

TEST_F(VerdictTest, CounterSignatureTimeJudgesTheCertificates) {
    struct Case {
        const char* name;
        trust_fixture::CounterSignatureOptions options;
        int32_t verdict;
    };
    auto options = [](std::time_t time, const char* signer, bool corrupt) {
        trust_fixture::CounterSignatureOptions o;
        o.signingTime = time;
        o.signer = signer;
        o.corruptDigest = corrupt;
        return o;
    };
    const Case cases[] = {
        {"while the leaf was valid", options(1622505600, "tsa", false), kTrustOk},
        {"after the leaf expired", options(1700000000, "tsa", false), kTrustFailed},
        {"before the leaf was issued", options(1500000000, "tsa", false), kTrustFailed},
        {"digest of another signature", options(1622505600, "tsa", true), kTrustFailed},
        // A counter-signer without the time-stamping usage vouches for nothing.
        {"signed by a code-signing key", options(1622505600, "publisher", false), kTrustFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = trust_fixture::AddCounterSignature(Fixture("expired.dll"), c.options);
        EXPECT_EQ(Verdict(Write("countersigned.dll", image)), c.verdict);
    }
}

TEST_F(VerdictTest, ExplicitDistrust) {
    struct Case {
        const char* certificate;
        const char* file;
        int32_t verdict;
    };
    const Case cases[] = {
        {"publisher.pem", "sha256.dll", kTrustFailed},
        {"intermediate.pem", "sha256.dll", kTrustFailed},
        {"root.pem", "sha256.dll", kTrustFailed},
        // The time-stamping authority signed the token of sha256.dll only.
        {"tsa.pem", "sha256.dll", kTrustFailed},
        {"tsa.pem", "sha1.dll", kTrustOk},
        // The nested signature's signer.
        {"publisher.pem", "nested.dll", kTrustFailed},
        {"chinese.pem", "sha256.dll", kTrustOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " " + c.file);
        stores_.Add("Disallowed", c.certificate, "distrusted.pem");
        EXPECT_EQ(Verdict(ModuleFile(c.file)), c.verdict);
        const platform::TrustResult result = platform::VerifyFileSignature(ModuleFile(c.file));
        EXPECT_EQ(result.status == platform::kTrustEExplicitDistrust, c.verdict == kTrustFailed);
        stores_.Remove("Disallowed", "distrusted.pem");
    }
}

TEST_F(VerdictTest, DamagedSignatures) {
    struct Case {
        const char* name;
        void (*edit)(PKCS7_SIGNER_INFO* signer);
        uint32_t status;
    };
    const Case cases[] = {
        {"signature value changed",
         [](PKCS7_SIGNER_INFO* signer) {
             unsigned char* bytes = Mutable(signer->enc_digest);
             bytes[10] ^= 0x01;
         },
         platform::kNteBadSignature},
        {"message digest attribute changed",
         [](PKCS7_SIGNER_INFO* signer) {
             ASN1_OCTET_STRING* digest = PKCS7_digest_from_attributes(signer->auth_attr);
             Mutable(digest)[0] ^= 0x01;
         },
         platform::kTrustEBadDigest},
        {"signer serial changed",
         [](PKCS7_SIGNER_INFO* signer) {
             ASN1_INTEGER_set(signer->issuer_and_serial->serial, 12345);
         },
         platform::kTrustENoSignerCert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            Write("damaged.dll", trust_fixture::EditPrimarySigner(Fixture("sha256.dll"), c.edit));
        EXPECT_EQ(platform::VerifyFileSignature(file).status, c.status);
        EXPECT_EQ(Verdict(file), kTrustFailed);
    }
}

TEST_F(VerdictTest, TimeStampOfAnotherSignatureIsRejected) {
    const Bytes token = trust_fixture::PrimaryUnauthenticatedAttribute(Fixture("sha384.dll"),
                                                                       "1.3.6.1.4.1.311.3.3.1");
    const Bytes image = trust_fixture::EditPrimarySigner(
        Fixture("sha256.dll"), [&token](PKCS7_SIGNER_INFO* signer) {
            trust_fixture::ReplaceUnauthenticatedAttributes(signer, token);
        });
    EXPECT_EQ(platform::VerifyFileSignature(Write("transplanted.dll", image)).status,
              platform::kTrustETimeStamp);
    // The same token on the signature it stamped is fine.
    const Bytes own = trust_fixture::EditPrimarySigner(
        Fixture("sha384.dll"), [&token](PKCS7_SIGNER_INFO* signer) {
            trust_fixture::ReplaceUnauthenticatedAttributes(signer, token);
        });
    EXPECT_EQ(platform::VerifyFileSignature(Write("own.dll", own)).status, platform::kTrustSuccess);
}

TEST_F(VerdictTest, ForgedTimeStampIsRejected) {
    // A valid signature whose RFC 3161 token stamps other bytes.
    const Bytes image =
        trust_fixture::EditPrimarySigner(Fixture("sha256.dll"), [](PKCS7_SIGNER_INFO* signer) {
            for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
                X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
                ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
                // Flip a byte near the end: inside the TSA's signature value.
                ASN1_STRING* token = value->value.sequence;
                Mutable(token)[ASN1_STRING_length(token) - 3] ^= 0x01;
            }
        });
    EXPECT_EQ(platform::VerifyFileSignature(Write("forged.dll", image)).status,
              platform::kTrustETimeStamp);
}

TEST_F(VerdictTest, ChecksumIsNotSigned) {
    Bytes image = Fixture("sha256.dll");
    image[0x40 + 24 + 64] ^= 0x5A;
    EXPECT_EQ(Verdict(Write("checksum.dll", image)), kTrustOk);
}

TEST_F(VerdictTest, BytesAfterTheCertificateTableAreSigned) {
    Bytes image = Fixture("sha256.dll");
    image.insert(image.end(), 16, 0x00);
    EXPECT_EQ(Verdict(Write("appended.dll", image)), kTrustFailed);
}

TEST_F(VerdictTest, HostErrorQueueIsLeftAsItWas) {
    // An error that the host queued before the check stays; the check's own go.
    ERR_raise(ERR_LIB_USER, 42);
    const unsigned long hostError = ERR_peek_last_error();
    for (const char* file : {"not-pe.bin", "altered.dll", "sha256.dll"}) {
        CertDetailList trusted;
        LoadStoreCerts(&trusted);
        SignInfoList records;
        CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(ModuleFile(file)), trusted,
                                              &records);
        Verdict(Write("garbage.dll",
                      trust_fixture::ReplaceSignature(Fixture("sha256.dll"), Bytes(64, 0x30))));
    }
    // A signature value that fails RSA verification.
    Verdict(Write("bad-signature.dll",
                  trust_fixture::EditPrimarySigner(Fixture("sha256.dll"), [](PKCS7_SIGNER_INFO* s) {
                      Mutable(s->enc_digest)[0] ^= 0x80;
                  })));
    EXPECT_EQ(ERR_peek_last_error(), hostError);
    EXPECT_EQ(ERR_get_error(), hostError);
    EXPECT_EQ(ERR_get_error(), 0u);
}

TEST_F(VerdictTest, NoSignatureCodes) {
    EXPECT_EQ(platform::VerifyFileSignature(ModuleFile("unsigned.dll")).lastError,
              platform::kTrustEProviderUnknown);
    EXPECT_EQ(platform::VerifyFileSignature(ModuleFile("not-pe.bin")).lastError,
              platform::kTrustESubjectFormUnknown);
    // A certificate table that is there but not a signature is no "no signature".
    Bytes image = Fixture("sha256.dll");
    const Bytes garbage(64, 0x30);
    EXPECT_EQ(Verdict(Write("garbage.dll", trust_fixture::ReplaceSignature(image, garbage))),
              kTrustFailed);
}

}  // namespace
