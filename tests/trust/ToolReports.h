#pragma once
// What the reference tools (osslsigncode, openssl) report about fixture files,
// for tests that compare the records with a second opinion.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trust_fixture {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};
CommandResult RunCommand(const std::string& command);

// One "Signature Index" block of `osslsigncode verify`.
struct ToolSignature {
    std::string signerSubject;  // UTF-8, escapes decoded
    std::string signerIssuer;
    std::string signerSerial;          // upper-case hex as printed
    std::string digestName;            // SHA1, SHA256, SHA384...
    std::optional<int64_t> timeStamp;  // "Timestamp time", seconds since 1970
    bool verified = false;             // "Signature verification: ok"
    bool timeStampVerified = true;     // no "Timestamp Server Signature verification: failed"
};

struct ToolVerifyReport {
    int exitCode = -1;
    std::vector<ToolSignature> signatures;
};
ToolVerifyReport OsslsigncodeVerify(const std::string& file, const std::string& rootPem);

// `openssl x509` facts of one certificate file.
struct ToolCertificate {
    std::string serial;        // upper-case hex as printed
    int64_t notAfter = 0;      // seconds since 1970
    std::string sha1;          // upper-case hex, no separators
    std::string subjectKeyId;  // upper-case hex, no separators; empty when absent
    std::string authorityKeyId;
    std::string subjectCommonName;  // UTF-8
    std::string issuerCommonName;
};
ToolCertificate OpensslCertificate(const std::string& pemFile);

// The common name of an osslsigncode subject line such as "/O=X/CN=Y".
std::string CommonNameOf(const std::string& slashName);
// Upper-case hex without separators of record hex text ("0a ff " -> "0AFF").
std::string CompactHex(const std::string& recordHex);
// UTF-8 text as GBK bytes, through the iconv command.
std::string GbkOf(const std::string& utf8);
// A record's time text ("%d-%02d-%02d %02d:%02d:%02d", local time) as seconds
// since 1970.
std::optional<int64_t> LocalTextToUnix(const std::string& text);

}  // namespace trust_fixture
