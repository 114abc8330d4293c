// qorclient-sigcheck: shows what the module check sees in a file's signatures
// and what it would decide, without reporting anything to the main server.

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/FileAttributes.h"
#include "platform/Gbk.h"
#include "platform/TextConvert.h"
#include "tools/sigcheck/TextCodec.h"
#include "trust/CGetProcSignInfo.h"
#include "trust/ModuleCheck.h"

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitUsage = 2;

struct Options {
    bool help = false;
    std::string file;
    std::string signer = QORCLIENT_EXPECTED_SIGNER;
    bool signerGiven = false;
};

void PrintUsage(std::ostream& out) {
    out << "usage: qorclient-sigcheck FILE [--signer NAME]\n"
           "Lists the signatures of FILE as the module check sees them, using the\n"
           "certificate stores under the system root (QORCLIENT_SYSTEM_ROOT, default /),\n"
           "then the check's verdict. Nothing is sent to the main server.\n"
           "  --signer NAME  expected signer (UTF-8; default \""
        << QORCLIENT_EXPECTED_SIGNER
        << "\")\n"
           "  --help         show this text\n"
           "Exit status: 0 the file passes, 1 it fails, 2 bad arguments or unreadable file.\n";
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* why) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options->help = true;
        } else if (argument == "--signer") {
            if (i + 1 >= argc) {
                *why = "--signer needs a name";
                return false;
            }
            options->signer = argv[++i];
            options->signerGiven = true;
        } else if (argument.rfind("--signer=", 0) == 0) {
            options->signer = argument.substr(9);
            options->signerGiven = true;
        } else if (argument.rfind("--", 0) == 0 || !options->file.empty()) {
            *why = "unexpected argument '" + argument + "' (try --help)";
            return false;
        } else {
            options->file = argument;
        }
    }
    if (options->help || !options->file.empty()) return true;
    *why = "no file given (try --help)";
    return false;
}

// Certificate names are GBK bytes, so a typed name takes the same road to GBK
// that a certificate's name does. The build's name is used as the library uses it.
std::string ExpectedSignerBytes(const Options& options) {
    if (!options.signerGiven) return options.signer;
    return platform::Utf16ToGbk(platform::Utf8ToUtf16(options.signer));
}

const char* VerdictText(int32_t verdict) {
    switch (verdict) {
        case kTrustOk:
            return "trusted";
        case kTrustNoSignature:
            return "no signature";
        case kTrustFailed:
            return "not trusted";
        default:
            return "unknown";
    }
}

const char* DigestText(int32_t digest) {
    switch (digest) {
        case kDigestSha1:
            return "sha1";
        case kDigestSha256:
            return "sha256";
        default:
            return "other";
    }
}

// "name : value" lines, the colons of record fields and summary lines aligned.
void Line(const char* name, const std::string& value) {
    std::printf("%-18s : %s\n", name, value.c_str());
}

void Field(const char* name, const std::string& value) {
    std::printf("  %-16s : %s\n", name, value.c_str());
}

std::string Numbered(int32_t value, const char* meaning) {
    return std::to_string(value) + " (" + meaning + ")";
}

void PrintRecord(const SignInfo& record, std::size_t index, std::size_t count) {
    std::printf("signature %zu of %zu (%s)\n", index + 1, count, index == 0 ? "primary" : "nested");
    Field("signer name", GbkToUtf8ForDisplay(record.signerName));
    Field("signer serial", record.signerSerial);
    Field("signer expiry", record.signerExpiry);
    Field("issuer name", GbkToUtf8ForDisplay(record.issuerName));
    Field("issuer serial", record.issuerSerial);
    Field("issuer expiry", record.issuerExpiry);
    Field("root name", GbkToUtf8ForDisplay(record.rootName));
    Field("root serial", record.rootSerial);
    Field("root expiry", record.rootExpiry);
    Field("digest algorithm", Numbered(record.digestAlgorithm, DigestText(record.digestAlgorithm)));
    Field("time stamp", record.timeStamp);
    Field("trust verdict", Numbered(record.trustVerdict, VerdictText(record.trustVerdict)));
}

// The reasons the check would fail, in the check's order; empty when it passes.
std::string FailureReasons(const SignInfoList& records, const std::string& expected) {
    if (records.empty()) return "no signature found";
    std::string reasons;
    if (records.front().trustVerdict != kTrustOk)
        reasons = VerdictText(records.front().trustVerdict);
    if (!AnySignerMatches(records, expected)) {
        if (!reasons.empty()) reasons += "; ";
        reasons += "no signer name contains the expected signer";
    }
    return reasons;
}

int Inspect(const Options& options) {
    const std::string md5 = GetFileMd5(options.file);
    if (platform::QueryFile(options.file) != platform::FileState::Exists || md5.empty()) {
        std::cerr << "sigcheck: cannot read " << options.file << "\n";
        return kExitUsage;
    }
    CertDetailList trusted;
    LoadStoreCerts(&trusted);
    SignInfoList records;
    CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(options.file), trusted, &records);

    Line("file", options.file);
    Line("md5", md5);
    Line("trusted certs", std::to_string(trusted.size()));
    for (std::size_t i = 0; i < records.size(); ++i) PrintRecord(records[i], i, records.size());
    if (records.empty()) std::printf("no signature described\n");

    const std::string expected = ExpectedSignerBytes(options);
    const bool passed = SignaturesPass(records, expected);
    Line("expected signer", GbkToUtf8ForDisplay(expected));
    Line("check", passed ? "pass" : "fail (" + FailureReasons(records, expected) + ")");
    return passed ? kExitPass : kExitFail;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string why;
    if (!ParseOptions(argc, argv, &options, &why)) {
        std::cerr << "sigcheck: " << why << "\n";
        return kExitUsage;
    }
    if (options.help) {
        PrintUsage(std::cout);
        return kExitPass;
    }
    return Inspect(options);
}
