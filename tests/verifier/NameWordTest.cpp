#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "verifier/Certificate.h"
#include "verifier/detail/CertificateImpl.h"

namespace {

struct Value {
    int nid;
    int type;  // the ASN.1 string type the bytes are kept as
    std::string bytes;
};

std::string Utf16Be(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) wide += std::string(1, '\0') + c;
    return wide;
}

std::string Utf32Be(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) wide += std::string(3, '\0') + c;
    return wide;
}

X509_NAME* NameOf(const std::vector<Value>& values) {
    X509_NAME* name = X509_NAME_new();
    for (const Value& value : values) {
        X509_NAME_add_entry_by_NID(name, value.nid, value.type,
                                   reinterpret_cast<const unsigned char*>(value.bytes.data()),
                                   static_cast<int>(value.bytes.size()), -1, 0);
    }
    return name;
}

// A store certificate (kept as its encoding) with this subject.
verifier::Certificate CertificateNamed(X509_NAME* subject) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_set_subject_name(cert, subject);
    X509_set_issuer_name(cert, subject);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    std::optional<verifier::Certificate> made =
        verifier::Certificate::FromDer(der, static_cast<std::size_t>(length));
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!made) throw std::runtime_error("no certificate");
    return *made;
}

// The word a wanted issuer name is looked for by never passes over a store
// certificate whose subject X509_NAME_cmp finds equal to it, whatever case,
// white space and string type either is written in; it tells apart one that
// differs.
TEST(NameWord, NeverMissesAnEqualName) {
    const std::vector<Value> wanted = {
        {NID_countryName, V_ASN1_PRINTABLESTRING, "CN"},
        {NID_organizationName, V_ASN1_PRINTABLESTRING, "Example  Trust"},
        {NID_commonName, V_ASN1_PRINTABLESTRING, "QorClient Test ROOT"},
    };
    struct Case {
        const char* what;
        std::vector<Value> subject;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"the same", wanted, true},
        {"other case and spaces",
         {{NID_countryName, V_ASN1_PRINTABLESTRING, "cn"},
          {NID_organizationName, V_ASN1_UTF8STRING, " example trust "},
          {NID_commonName, V_ASN1_PRINTABLESTRING, "qorclient  test root"}},
         true},
        {"as UTF-16 and UTF-32",
         {{NID_countryName, V_ASN1_PRINTABLESTRING, "CN"},
          {NID_organizationName, V_ASN1_BMPSTRING, Utf16Be("EXAMPLE TRUST")},
          {NID_commonName, V_ASN1_UNIVERSALSTRING, Utf32Be("QORCLIENT TEST ROOT")}},
         true},
        {"another root",
         {{NID_countryName, V_ASN1_PRINTABLESTRING, "CN"},
          {NID_organizationName, V_ASN1_PRINTABLESTRING, "Other Trust"},
          {NID_commonName, V_ASN1_PRINTABLESTRING, "Other Root"}},
         false},
    };
    X509_NAME* wantedName = NameOf(wanted);
    const std::vector<std::string> forms = verifier::NameWordForms(wantedName);
    ASSERT_FALSE(forms.empty());
    EXPECT_EQ(forms.front(), "qorclient");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        X509_NAME* subject = NameOf(test.subject);
        const verifier::Certificate cert = CertificateNamed(subject);
        EXPECT_EQ(X509_NAME_cmp(wantedName, verifier::SubjectNameOf(cert)) == 0, test.equal);
        EXPECT_EQ(verifier::MayHoldWord(verifier::LoweredSubjectOf(cert), forms), test.equal);
        X509_NAME_free(subject);
    }
    X509_NAME_free(wantedName);
}

// A name without a word long enough to tell names apart looks at none.
TEST(NameWord, AShortNameLetsEveryCertificateBeDecoded) {
    X509_NAME* shortName = NameOf({{NID_commonName, V_ASN1_PRINTABLESTRING, "A B"}});
    EXPECT_TRUE(verifier::NameWordForms(shortName).empty());
    EXPECT_TRUE(verifier::MayHoldWord(std::string("anything"), {}));
    X509_NAME_free(shortName);
}

}  // namespace
