#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/trust/TrustFixture.h"
#include "verifier/Certificate.h"

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsCertificateName(const char* name) {
    return std::strcmp(name, "CERTIFICATE") == 0 || std::strcmp(name, "X509 CERTIFICATE") == 0 ||
           std::strcmp(name, "TRUSTED CERTIFICATE") == 0;
}

// What the PEM reader makes of `text`, block by block, as the store reader
// read every bundle before: a certificate by its SHA-1, or the finding.
std::vector<std::string> AsThePemReaderReadsIt(const std::string& text) {
    std::vector<std::string> seen;
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    for (int entry = 1;; ++entry) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        ERR_clear_error();
        if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
            if (ERR_GET_REASON(ERR_peek_last_error()) != PEM_R_NO_START_LINE) {
                seen.push_back(std::to_string(entry) + " PEM block that does not decode");
            }
            break;
        }
        const unsigned char* cursor = data;
        X509* cert = IsCertificateName(name) ? d2i_X509(nullptr, &cursor, length) : nullptr;
        if (cert != nullptr) {
            unsigned char* der = nullptr;
            const int size = i2d_X509(cert, &der);
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(der, static_cast<std::size_t>(size), digest);
            seen.push_back("certificate " + Hex(digest, sizeof(digest)));
            OPENSSL_free(der);
            X509_free(cert);
        } else {
            seen.push_back(std::to_string(entry) + " PEM block \"" + name + "\"");
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    BIO_free(bio);
    ERR_clear_error();
    // The file as a whole when it held nothing.
    if (seen.empty()) seen.push_back("0 neither DER nor PEM");
    return seen;
}

std::vector<std::string> AsTheStoreReaderReadsIt(const std::string& path) {
    const verifier::CertificateFile file = verifier::CertificateFile::Read(path);
    std::vector<std::string> seen;
    for (const verifier::Certificate& cert : file.certificates) {
        const std::vector<uint8_t> sha1 = cert.Sha1Thumbprint().value_or(std::vector<uint8_t>());
        seen.push_back("certificate " + Hex(sha1.data(), sha1.size()));
    }
    // A finding ends the blocks or stands for one: the order within the file
    // is the PEM reader's.
    for (const verifier::CertificateFile::Finding& finding : file.findings) {
        const std::string line = std::to_string(finding.entry) + " " + finding.detail;
        std::size_t before = 0;
        while (before < seen.size() && static_cast<int>(before) + 1 < finding.entry) ++before;
        seen.insert(seen.begin() + static_cast<std::ptrdiff_t>(before), line);
    }
    return seen;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The second line of data of the first block made one character shorter.
std::string ShortLineInside(std::string text) {
    const std::size_t data = text.find('\n') + 1;
    const std::size_t second = text.find('\n', data) + 1;
    text.erase(second + 10, 1);
    return text;
}

// Bundles read through the store reader give, block for block, what the PEM
// reader gives: the common shape is decoded without it, and every other
// shape is left to it.
TEST(PemBundle, ReadAsThePemReaderReadsIt) {
    const std::string root = Text(trust_fixture::PkiFile("root.pem"));
    const std::string inter = Text(trust_fixture::PkiFile("intermediate.pem"));
    const std::string publisher = Text(trust_fixture::PkiFile("publisher.pem"));
    ASSERT_EQ(root.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    const std::string three = root + inter + publisher;
    const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"three in the common shape", three},
        {"comments before and between", "# a comment\n" + root + "# Issuer: x\n\n" + inter},
        {"CRLF line ends", Replace(three, "\n", "\r\n")},
        {"spaces after the dashes", Replace(root, "CERTIFICATE-----\n", "CERTIFICATE----- \n")},
        {"trusted and old names", Replace(root, "CERTIFICATE", "TRUSTED CERTIFICATE") +
                                      Replace(inter, "CERTIFICATE", "X509 CERTIFICATE")},
        {"another kind of block between", root + key + inter},
        {"a character beyond base64", Replace(root, "\n", "\n!") + inter},
        {"an end that names another block", Replace(root, "END CERTIFICATE", "END X509 CRL")},
        {"no final line end", three.substr(0, three.size() - 1)},
        {"a short line inside the data", ShortLineInside(root) + inter},
        {"text after the last block", three + "trailing words\n"},
        {"a header in the block",
         Replace(root, "-----BEGIN CERTIFICATE-----\n",
                 "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n")},
        {"nothing but a comment", "# nothing here\n"},
        {"a long comment line", std::string(300, '#') + "\n" + root + inter},
        {"a block's start inside a long line", std::string(254, 'x') + root + inter},
        {"comments with CRLF and a line of spaces", "# one\r\n   \n\t\n" + root},
    };
    char pattern[] = "/tmp/qor-pem-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/bundle.pem";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::ofstream(path, std::ios::binary) << test.text;
        const std::vector<std::string> expected = AsThePemReaderReadsIt(test.text);
        EXPECT_EQ(AsTheStoreReaderReadsIt(path), expected);
    }
    ::unlink(path.c_str());
    ::rmdir(pattern);
}

}  // namespace
