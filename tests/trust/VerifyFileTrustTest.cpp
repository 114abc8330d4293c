#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <stdexcept>
#include <string>

#include "platform/TextConvert.h"
#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/ToolReports.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/Oids.h"
#include "verifier/TrustProvider.h"
#include "verifier/detail/OpenSslPtr.h"

namespace {

using trust_fixture::Bytes;
using trust_fixture::ModuleFile;
using trust_fixture::StoreRoot;

unsigned char* Mutable(ASN1_STRING* text) {
    return const_cast<unsigned char*>(ASN1_STRING_get0_data(text));
}

int32_t Verdict(const std::string& file) { return VerifyFileTrust(platform::Utf8ToUtf16(file)); }

// The content octets (no tag, no length) of the signature's SpcIndirectData:
// what the signer's message digest covers.
Bytes SignedContent(const Bytes& image) {
    const Bytes blob = trust_fixture::ExtractSignature(image);
    const unsigned char* cursor = blob.data();
    verifier::Pkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(blob.size())));
    if (!message || !PKCS7_type_is_signed(message.get())) throw std::runtime_error("not signed");
    const ASN1_TYPE* content = message->d.sign->contents->d.other;
    if (content == nullptr || content->type != V_ASN1_SEQUENCE) throw std::runtime_error("content");
    const unsigned char* inner = ASN1_STRING_get0_data(content->value.sequence);
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    if (ASN1_get_object(&inner, &length, &tag, &tagClass,
                        ASN1_STRING_length(content->value.sequence)) &
        0x80) {
        throw std::runtime_error("content header");
    }
    return Bytes(inner, inner + length);
}

// The primary signer signed anew by the publisher's key with `md` as its
// digest: digest algorithm, message digest attribute and signature value. The
// image digest inside the content stays as it was.
Bytes ResignPrimarySigner(const Bytes& image, const EVP_MD* md) {
    const Bytes content = SignedContent(image);
    verifier::BioPtr keyFile(BIO_new_file(trust_fixture::PkiFile("publisher.key").c_str(), "r"));
    verifier::EvpPkeyPtr key(
        keyFile ? PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw std::runtime_error("publisher key");
    return trust_fixture::EditPrimarySigner(image, [&](PKCS7_SIGNER_INFO* signer) {
        X509_ALGOR_set0(signer->digest_alg, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        EVP_Digest(content.data(), content.size(), digest, &digestLength, md, nullptr);
        ASN1_OCTET_STRING* messageDigest = PKCS7_digest_from_attributes(signer->auth_attr);
        ASN1_OCTET_STRING_set(messageDigest, digest, static_cast<int>(digestLength));

        unsigned char* attributes = nullptr;
        const int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr),
                                                   &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
        verifier::OpenSslBytes ownedAttributes(attributes);
        verifier::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
        std::size_t signatureLength = 0;
        if (attributesLength <= 0 || !ctx ||
            EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), nullptr, &signatureLength, attributes,
                           static_cast<std::size_t>(attributesLength)) != 1) {
            throw std::runtime_error("re-signing failed");
        }
        Bytes signature(signatureLength);
        if (EVP_DigestSign(ctx.get(), signature.data(), &signatureLength, attributes,
                           static_cast<std::size_t>(attributesLength)) != 1) {
            throw std::runtime_error("re-signing failed");
        }
        ASN1_STRING_set(signer->enc_digest, signature.data(), static_cast<int>(signatureLength));
    });
}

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
        {"gbk-boundary.dll", kTrustOk},
        // MD5 as the image and signer digest; an MD5-signed leaf or intermediate;
        // an MD5 signature nested in a good one.
        {"md5.dll", kTrustFailed},
        {"md5-leaf.dll", kTrustFailed},
        {"md5-intermediate.dll", kTrustFailed},
        {"md5-nested.dll", kTrustFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Verdict(ModuleFile(c.file)), c.verdict);
    }
    EXPECT_EQ(Verdict(stores_.Path() + "/no-such.dll"), kTrustFailed);
}

// Commercial time-stamping services put an attribute certificate beside the
// X.509 ones in their tokens; neither signature covers that set, so the file
// is as trusted as the one it was grafted from.
TEST_F(VerdictTest, TokenWithAnAttributeCertificateIsTrusted) {
    const std::string grafted = ModuleFile("ts-attribute-cert.dll");
    const std::string root = trust_fixture::PkiFile("root.pem");
    const trust_fixture::CommandResult cms = trust_fixture::RunCommand(
        "openssl cms -verify -inform DER -purpose any -out /dev/null -in '" + grafted +
        ".token' -CAfile '" + root + "'");
    ASSERT_EQ(cms.exitCode, 0) << cms.output;
    // PKCS #7 decoding refuses the token: the certificate choice is really there.
    const trust_fixture::CommandResult pkcs7 =
        trust_fixture::RunCommand("openssl pkcs7 -inform DER -noout -in '" + grafted + ".token'");
    ASSERT_NE(pkcs7.exitCode, 0) << pkcs7.output;
    const trust_fixture::ToolVerifyReport tool = trust_fixture::OsslsigncodeVerify(grafted, root);
    ASSERT_EQ(tool.exitCode, 0);
    ASSERT_EQ(tool.signatures.size(), 1u);
    EXPECT_TRUE(tool.signatures[0].verified);
    EXPECT_TRUE(tool.signatures[0].timeStampVerified);

    EXPECT_EQ(verifier::VerifyFileSignature(grafted).status, verifier::kTrustSuccess);
    EXPECT_EQ(Verdict(grafted), kTrustOk);
    // Described as the file it was grafted from: same signer, chain and time.
    auto records = [](const std::string& file) {
        const StoreTrustedList trusted(verifier::SystemStores::Load());
        SignInfoList list;
        CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(file), trusted, &list);
        return list;
    };
    const SignInfoList mine = records(grafted);
    const SignInfoList original = records(ModuleFile("sha256.dll"));
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(original.size(), 1u);
    EXPECT_EQ(mine[0].signerName, original[0].signerName);
    EXPECT_EQ(mine[0].issuerSerial, original[0].issuerSerial);
    EXPECT_EQ(mine[0].rootSerial, original[0].rootSerial);
    EXPECT_EQ(mine[0].timeStamp, original[0].timeStamp);
    EXPECT_EQ(mine[0].trustVerdict, kTrustOk);
    // Without the root the token's authority is not trusted either.
    stores_.Remove("ROOT", "root.pem");
    EXPECT_EQ(Verdict(grafted), kTrustFailed);
}

// The same certificate choice among the signature's own certificates: PKCS #7
// decoding refuses it, and the signature is read without it.
TEST_F(VerdictTest, SignatureWithAnAttributeCertificateIsTrusted) {
    const std::string grafted = ModuleFile("sig-attribute-cert.dll");
    const Bytes blob = trust_fixture::ExtractSignature(trust_fixture::ReadBytes(grafted));
    const unsigned char* cursor = blob.data();
    verifier::Pkcs7Ptr refused(d2i_PKCS7(nullptr, &cursor, static_cast<long>(blob.size())));
    ERR_clear_error();
    ASSERT_FALSE(refused);

    EXPECT_EQ(verifier::VerifyFileSignature(grafted).status, verifier::kTrustSuccess);
    EXPECT_EQ(Verdict(grafted), kTrustOk);
    const StoreTrustedList trusted(verifier::SystemStores::Load());
    SignInfoList records;
    ASSERT_TRUE(
        CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(grafted), trusted, &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signerSerial, "0a ff ");
    EXPECT_EQ(records[0].trustVerdict, kTrustOk);
    // Without the root it fails as the file it was grafted from does.
    stores_.Remove("ROOT", "root.pem");
    EXPECT_EQ(Verdict(grafted), kTrustFailed);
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
        const verifier::TrustResult result = verifier::VerifyFileSignature(ModuleFile(c.file));
        EXPECT_EQ(result.status == verifier::kTrustEExplicitDistrust, c.verdict == kTrustFailed);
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
         verifier::kNteBadSignature},
        {"message digest attribute changed",
         [](PKCS7_SIGNER_INFO* signer) {
             ASN1_OCTET_STRING* digest = PKCS7_digest_from_attributes(signer->auth_attr);
             Mutable(digest)[0] ^= 0x01;
         },
         verifier::kTrustEBadDigest},
        {"signer serial changed",
         [](PKCS7_SIGNER_INFO* signer) {
             ASN1_INTEGER_set(signer->issuer_and_serial->serial, 12345);
         },
         verifier::kTrustENoSignerCert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file =
            Write("damaged.dll", trust_fixture::EditPrimarySigner(Fixture("sha256.dll"), c.edit));
        EXPECT_EQ(verifier::VerifyFileSignature(file).status, c.status);
        EXPECT_EQ(Verdict(file), kTrustFailed);
    }
}

// MD5 is refused wherever a signature rests on it: as a digest, the
// signature is as good as one that does not match; in a chain, as a
// certificate whose signature does not verify. SHA-1 stays accepted.
TEST_F(VerdictTest, Md5IsRefused) {
    struct Case {
        const char* name;
        Bytes image;
        uint32_t status;
    };
    const Case cases[] = {
        {"md5 image and signer digest", Fixture("md5.dll"), verifier::kTrustEBadDigest},
        {"md5 signer digest only", ResignPrimarySigner(Fixture("sha1.dll"), EVP_md5()),
         verifier::kTrustEBadDigest},
        {"md5 nested signature", Fixture("md5-nested.dll"), verifier::kTrustEBadDigest},
        {"md5-signed leaf", Fixture("md5-leaf.dll"), verifier::kTrustECertSignature},
        {"md5-signed intermediate", Fixture("md5-intermediate.dll"),
         verifier::kTrustECertSignature},
        // The same re-signing with digests that stay accepted (the fixture
        // carries no time stamp, which would stamp the old signature value).
        {"sha1 signer digest", ResignPrimarySigner(Fixture("sha1.dll"), EVP_sha1()),
         verifier::kTrustSuccess},
        {"sha256 signer digest", ResignPrimarySigner(Fixture("sha1.dll"), EVP_sha256()),
         verifier::kTrustSuccess},
        {"sha1 image and signer digest", Fixture("sha1.dll"), verifier::kTrustSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("digest.dll", c.image);
        EXPECT_EQ(verifier::VerifyFileSignature(file).status, c.status);
        EXPECT_EQ(Verdict(file), c.status == verifier::kTrustSuccess ? kTrustOk : kTrustFailed);
    }
}

TEST_F(VerdictTest, TimeStampOfAnotherSignatureIsRejected) {
    const Bytes token = trust_fixture::PrimaryUnauthenticatedAttribute(
        Fixture("sha384.dll"), verifier::kTimeStampTokenOid);
    const Bytes image = trust_fixture::EditPrimarySigner(
        Fixture("sha256.dll"), [&token](PKCS7_SIGNER_INFO* signer) {
            trust_fixture::ReplaceUnauthenticatedAttributes(signer, token);
        });
    EXPECT_EQ(verifier::VerifyFileSignature(Write("transplanted.dll", image)).status,
              verifier::kTrustETimeStamp);
    // The same token on the signature it stamped is fine.
    const Bytes own = trust_fixture::EditPrimarySigner(
        Fixture("sha384.dll"), [&token](PKCS7_SIGNER_INFO* signer) {
            trust_fixture::ReplaceUnauthenticatedAttributes(signer, token);
        });
    EXPECT_EQ(verifier::VerifyFileSignature(Write("own.dll", own)).status, verifier::kTrustSuccess);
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
    EXPECT_EQ(verifier::VerifyFileSignature(Write("forged.dll", image)).status,
              verifier::kTrustETimeStamp);
}

// Tokens made by the fixture script from sha256.dll's: each must fail as a
// time stamp, with the cause named; the last one, whose unsigned digest
// algorithms hold another time, stays trusted.
TEST_F(VerdictTest, TokensThatAreNoValidTimeStamp) {
    struct Case {
        const char* file;
        uint32_t status;
        verifier::TrustCause cause;
        const char* detail;
    };
    using verifier::TrustCause;
    const Case cases[] = {
        {"ts-second-signer-copy.dll", verifier::kTrustETimeStamp, TrustCause::TimeStampInvalid,
         "exactly one"},
        {"ts-second-signer-nousage.dll", verifier::kTrustETimeStamp, TrustCause::TimeStampInvalid,
         "exactly one"},
        {"ts-md5-imprint.dll", verifier::kTrustEBadDigest, TrustCause::RefusedDigest, "md5"},
        {"ts-offset-time.dll", verifier::kTrustETimeStamp, TrustCause::TimeStampInvalid, "DER"},
        {"ts-unsigned-time.dll", verifier::kTrustSuccess, TrustCause::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const verifier::TrustResult result = verifier::VerifyFileSignature(ModuleFile(c.file));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.failure.cause, c.cause);
        EXPECT_NE(result.failure.detail.find(c.detail), std::string::npos) << result.failure.detail;
        if (c.status != verifier::kTrustSuccess) {
            EXPECT_EQ(result.failure.part, "time-stamp");
        }
        EXPECT_EQ(Verdict(ModuleFile(c.file)),
                  c.status == verifier::kTrustSuccess ? kTrustOk : kTrustFailed);
    }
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
        const StoreTrustedList trusted(verifier::SystemStores::Load());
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
    EXPECT_EQ(verifier::VerifyFileSignature(ModuleFile("unsigned.dll")).lastError,
              verifier::kTrustEProviderUnknown);
    EXPECT_EQ(verifier::VerifyFileSignature(ModuleFile("not-pe.bin")).lastError,
              verifier::kTrustESubjectFormUnknown);
    // A certificate table that is there but not a signature is no "no signature".
    Bytes image = Fixture("sha256.dll");
    const Bytes garbage(64, 0x30);
    EXPECT_EQ(Verdict(Write("garbage.dll", trust_fixture::ReplaceSignature(image, garbage))),
              kTrustFailed);
}

}  // namespace
