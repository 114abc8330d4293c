#include "trust/ModuleCheck.h"

#ifndef _WIN32
#include <Poco/Format.h>
#include <Poco/NumberFormatter.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileAttributes.h"
#include "platform/Mailslot.h"
#include "platform/ModuleFile.h"
#include "platform/ProcessInfo.h"
#include "platform/TextConvert.h"
#include "trust/CGetProcSignInfo.h"
#include "trust/ModuleInspection.h"
#include "verifier/Digest.h"

namespace {

constexpr const char* kMainServerMailslot = "\\\\.\\mailslot\\QorBus_MainServer";
constexpr const char* kReportPrefix = "QorModuleCheck|CertificateCheck|";
constexpr const char* kCreateFileError = "SendMsgInfo CreateFile error.";
// A busy main server gets this long to take a report before it is lost.
constexpr int kMailslotWriteTimeoutMs = 2000;
constexpr uint32_t kShortPathUnits = 260;
constexpr uint32_t kLongPathUnits = 520;
constexpr std::size_t kCopyBufferSize = 8192;

// Only the letters A to Z change; GBK bytes stay as they are.
char LowerAsciiLetter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerAsciiLetter);
    return text;
}

std::string WithoutQuotes(std::string path) {
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    return path;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Judged on the caller's text, quotes included: a quoted path ends in `dll"`
// and never takes the shortcut. `filePath` names the file asked about.
bool IsLoadedDll(const std::string& modulePath, const std::string& filePath) {
    std::size_t dot = modulePath.rfind('.');
    if (dot == std::string::npos) return false;
    if (LowerAscii(modulePath.substr(dot + 1)) != "dll") return false;
    return platform::IsModuleLoaded(filePath);
}

std::string JoinNames(const SignInfoList& records, std::string SignInfo::*name) {
    std::string joined;
    for (const SignInfo& record : records) {
        joined += record.*name;
        joined += ';';
    }
    return joined;
}

void ReportFailure(const std::string& cleanPath, const std::string& readPath,
                   const ModuleInspection& inspection) {
    std::string hostPath = GetProcessPath();
    // The digest of the very bytes that were inspected, from the one read.
    std::string md5 = InspectedMd5(inspection, readPath);
    uint32_t processId = platform::CurrentProcessId();
    SendMsgInfo(FormatModuleReport(processId, hostPath, cleanPath, inspection.records, md5));
}

// Inspects the bytes at `readPath`; a failure is reported under `cleanPath`.
void InspectAndReport(const std::string& cleanPath, const std::string& readPath,
                      const std::string& expectedSigner, bool* result) {
    // The trusted-store list and the records of the design, from one read of
    // the file and of the stores; the records decide.
    const ModuleInspection inspection = InspectModule(readPath);
    if (SignaturesPass(inspection.records, expectedSigner)) return;
    *result = false;
    ReportFailure(cleanPath, readPath, inspection);
}

// *result always holds the verdict reached so far, so that an exception can
// end the check with it.
void RunCheck(const std::string& modulePath, const std::string& expectedSigner, bool* result) {
    const std::string cleanPath = WithoutQuotes(modulePath);
    platform::FileState state = platform::QueryFile(cleanPath);
    if (state == platform::FileState::Error) throw std::runtime_error("module file query failed");
    if (state == platform::FileState::NotFound) {
        *result = false;
        return;
    }
    if (IsLoadedDll(modulePath, modulePath)) return;
    InspectAndReport(cleanPath, cleanPath, expectedSigner, result);
}

// The same check on a file opened once: every byte is read through the open
// file; the report names the module by its path.
void RunOpenedCheck(const platform::ModuleFile& file, const std::string& expectedSigner,
                    bool* result) {
    if (!file.IsOpen()) {
        *result = false;
        return;
    }
    if (IsLoadedDll(file.Path(), file.OpenedPath())) return;
    InspectAndReport(WithoutQuotes(file.Path()), file.OpenedPath(), expectedSigner, result);
}

}  // namespace

bool CheckModuleCertificate(const std::string& modulePath, const std::string& expectedSigner) {
    bool result = true;
    try {
        RunCheck(modulePath, expectedSigner, &result);
    } catch (...) {
        // The check never fails its caller; no report goes out after this.
    }
    return result;
}

bool CheckOpenedModuleCertificate(const platform::ModuleFile& file,
                                  const std::string& expectedSigner) {
    bool result = true;
    try {
        RunOpenedCheck(file, expectedSigner, &result);
    } catch (...) {
        // As above: nothing reaches the caller.
    }
    return result;
}

namespace {

// In GBK a byte 0x81 to 0xFE starts a two-byte character; any other byte is a
// character of its own.
bool IsGbkLeadByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x81 && value <= 0xFE;
}

// A GBK text with its one-byte characters lower-cased (A to Z only: the second
// byte of a two-byte character may look like a letter and stays as it is), and
// where its characters start; the end counts as a start.
struct GbkText {
    std::string folded;
    std::vector<bool> starts;
};

GbkText FoldGbk(const std::string& text) {
    GbkText result{text, std::vector<bool>(text.size() + 1, false)};
    std::size_t at = 0;
    while (at < text.size()) {
        result.starts[at] = true;
        if (IsGbkLeadByte(text[at]) && at + 1 < text.size()) {
            at += 2;
            continue;
        }
        result.folded[at] = LowerAsciiLetter(text[at]);
        at += 1;
    }
    result.starts[text.size()] = true;
    return result;
}

// The bytes of `expected` alone are not enough: the second byte of a two-byte
// character can begin them. The occurrence must begin and end where the
// name's characters do.
bool ContainsWholeCharacters(const GbkText& name, const std::string& expected) {
    for (std::size_t at = name.folded.find(expected); at != std::string::npos;
         at = name.folded.find(expected, at + 1)) {
        if (name.starts[at] && name.starts[at + expected.size()]) return true;
    }
    return false;
}

}  // namespace

bool AnySignerMatches(const SignInfoList& records, const std::string& expectedSigner) {
    const std::string expected = FoldGbk(expectedSigner).folded;
    for (const SignInfo& record : records) {
        if (ContainsWholeCharacters(FoldGbk(record.signerName), expected)) return true;
    }
    return false;
}

bool SignaturesPass(const SignInfoList& records, const std::string& expectedSigner) {
    if (records.empty() || records.front().trustVerdict != kTrustOk) return false;
    return AnySignerMatches(records, expectedSigner);
}

std::string FormatModuleReport(uint32_t processId, const std::string& hostPath,
                               const std::string& cleanModulePath, const SignInfoList& records,
                               const std::string& moduleMd5) {
    const bool found = !records.empty();
#ifdef _WIN32
    const std::string verdict = found ? std::to_string(records.front().trustVerdict) : "";
    std::string line = kReportPrefix;
    for (const std::string& field :
         {std::to_string(static_cast<unsigned long>(processId)), hostPath, cleanModulePath,
          std::string(found ? "true" : "false"), verdict, JoinNames(records, &SignInfo::issuerName),
          JoinNames(records, &SignInfo::signerName)}) {
        line += field;
        line += '|';
    }
    return line + moduleMd5;
#else
    // POCO formats it here until POCO leaves the POSIX build: the same bytes.
    std::string verdict = found ? Poco::NumberFormatter::format(records.front().trustVerdict) : "";
    return Poco::format(std::string(kReportPrefix) + "%lu|%s|%s|%s|%s|%s|%s|%s",
                        static_cast<unsigned long>(processId), hostPath, cleanModulePath,
                        std::string(found ? "true" : "false"), verdict,
                        JoinNames(records, &SignInfo::issuerName),
                        JoinNames(records, &SignInfo::signerName), moduleMd5);
#endif
}

bool SendMsgInfo(const std::string& line) {
    uint32_t error = 0;
    platform::DatagramSocket slot = platform::OpenMailslot(kMainServerMailslot, &error);
    if (!slot.IsOpen()) {
        platform::OutputDebugText(kCreateFileError + std::to_string(error));
        return false;
    }
    // One write, one message: the line is never split or framed.
    // A write to a mailslot completes once the server's queue takes it.
    return slot.SendWaiting(line.data(), line.size(), kMailslotWriteTimeoutMs);
}

std::string GetProcessPath() {
    std::u16string buffer(kShortPathUnits, u'\0');
    uint32_t lastError = 0;
    uint32_t length = platform::ExecutableFileNameW(buffer.data(), kShortPathUnits, &lastError);
    if (length == 0) return {};
    if (lastError == platform::kErrorInsufficientBuffer) {
        buffer.assign(kLongPathUnits, u'\0');
        length = platform::ExecutableFileNameW(buffer.data(), kLongPathUnits, &lastError);
        if (length == 0 || lastError == platform::kErrorInsufficientBuffer) return {};
    }
    buffer.resize(length);
    return platform::Utf16ToUtf8(buffer);
}

std::string GetFileMd5(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> input(std::fopen(path.c_str(), "rb"));
    if (!input) return {};
    verifier::Md5Stream md5;
    std::vector<uint8_t> buffer(kCopyBufferSize);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), input.get())) > 0) {
        md5.Update({buffer.data(), got});
    }
    // A read that failed part way (a folder, an I/O error) has not fed every byte.
    if (std::ferror(input.get())) return {};
    return md5.HexDigest();
}
