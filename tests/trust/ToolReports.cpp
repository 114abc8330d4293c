/*
 * Runs command-line tools through the shell and turns what they print into values that tests can
 * compare. RunCommand is the base: the osslsigncode and openssl parsers read its output line by
 * line and remember the last header seen, because a value's meaning depends on the lines above it.
 * A failing osslsigncode is reported through the exit code, while a failing openssl or iconv
 * throws. The remaining helpers convert names, hex and times without running anything.
 */
#include "tests/trust/ToolReports.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace trust_fixture {
namespace {

// Closes the pipe when an exception leaves RunCommand early; the normal path closes it by hand to
// get the exit status.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string AfterColon(const std::string& line) {
    // Splitting at the first colon keeps later ones, so "Timestamp time: Nov 14 22:13:20 2023 GMT"
    // keeps its clock time whole.
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : Trim(line.substr(colon + 1));
}

// osslsigncode and openssl print non-ASCII bytes as \xNN.
std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            // With the loop's own increment this skips all four characters; "\xE4\xB8\xAD" becomes
            // the three bytes of one UTF-8 character.
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// "Nov 14 22:13:20 2023 GMT"
int64_t ParseToolTime(const std::string& text) {
    std::tm parts{};
    if (strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &parts) == nullptr) {
        throw std::runtime_error("unexpected time text: " + text);
    }
    // The text is in GMT, so timegm is needed; mktime would shift it by the local zone. The sample
    // above gives 1700000000.
    return static_cast<int64_t>(timegm(&parts));
}

std::string HexOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast matters: passing a negative char to isxdigit is undefined.
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // Error text is merged into the output. The redirection binds to the last command of a
    // pipeline only.
    std::unique_ptr<FILE, PipeCloser> pipe(popen((command + " 2>&1").c_str(), "r"));
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;) {
        result.output.append(buffer, n);
    }
    // release() keeps the deleter from closing the pipe a second time.
    const int status = pclose(pipe.release());
    // A command ended by a signal has no exit code and yields -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolVerifyReport OsslsigncodeVerify(const std::string& file, const std::string& rootPem) {
    const CommandResult run = RunCommand("osslsigncode verify -CAfile '" + rootPem +
                                         "' -TSA-CAfile '" + rootPem + "' -in '" + file + "'");
    ToolVerifyReport report;
    report.exitCode = run.exitCode;
    ToolSignature* current = nullptr;
    bool inSignerBlock = false;
    for (const std::string& raw : Lines(run.output)) {
        const std::string line = Trim(raw);
        if (StartsWith(line, "Signature Index:")) {
            report.signatures.emplace_back();
            // Taken anew for each block, since growing the vector may move the earlier elements.
            current = &report.signatures.back();
            inSignerBlock = false;
            continue;
        }
        if (current == nullptr) continue;
        if (StartsWith(line, "Signer's certificate:")) {
            // Subject, issuer and serial count only after this header. The serial line ends the
            // block, so it must come last of the three.
            inSignerBlock = true;
        } else if (inSignerBlock && StartsWith(line, "Subject:")) {
            current->signerSubject = DecodeEscapes(AfterColon(line));
        } else if (inSignerBlock && StartsWith(line, "Issuer :")) {
            current->signerIssuer = DecodeEscapes(AfterColon(line));
        } else if (inSignerBlock && StartsWith(line, "Serial :")) {
            current->signerSerial = AfterColon(line);
            inSignerBlock = false;
        } else if (StartsWith(line, "Message digest algorithm") && current->digestName.empty()) {
            current->digestName = AfterColon(line);
        } else if (StartsWith(line, "Timestamp time:")) {
            current->timeStamp = ParseToolTime(AfterColon(line));
        } else if (StartsWith(line, "Timestamp Server Signature verification:")) {
            current->timeStampVerified = AfterColon(line) == "ok";
        } else if (StartsWith(line, "Signature verification:")) {
            current->verified = AfterColon(line) == "ok";
        }
    }
    return report;
}

ToolCertificate OpensslCertificate(const std::string& pemFile) {
    // sep_multiline puts each name part on its own line and sname labels it "CN=", which the loop
    // relies on; utf8 with -esc_msb leaves non-ASCII text unescaped.
    const CommandResult run = RunCommand(
        "openssl x509 -noout -serial -enddate -fingerprint -sha1 "
        "-ext subjectKeyIdentifier,authorityKeyIdentifier -subject -issuer "
        "-nameopt sep_multiline,utf8,-esc_msb,sname -in '" +
        pemFile + "'");
    if (run.exitCode != 0) throw std::runtime_error("openssl x509 failed: " + run.output);
    ToolCertificate cert;
    const std::vector<std::string> lines = Lines(run.output);
    std::string* pendingKeyId = nullptr;
    std::string* commonName = nullptr;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        // Tested first, because the line after a key identifier header is its value, whatever it
        // starts with.
        if (pendingKeyId != nullptr) {
            // The authority key identifier may say "keyid:" before the value.
            *pendingKeyId = HexOnly(StartsWith(line, "keyid:") ? line.substr(6) : line);
            pendingKeyId = nullptr;
        } else if (StartsWith(line, "serial=")) {
            cert.serial = line.substr(7);
        } else if (StartsWith(line, "notAfter=")) {
            cert.notAfter = ParseToolTime(line.substr(9));
        } else if (StartsWith(line, "sha1 Fingerprint=") || StartsWith(line, "SHA1 Fingerprint=")) {
            // Both spellings are 17 characters long. The prefix must go before HexOnly, which
            // would keep its hex letters.
            cert.sha1 = HexOnly(line.substr(17));
        } else if (StartsWith(line, "X509v3 Subject Key Identifier")) {
            pendingKeyId = &cert.subjectKeyId;
        } else if (StartsWith(line, "X509v3 Authority Key Identifier")) {
            pendingKeyId = &cert.authorityKeyId;
        } else if (StartsWith(line, "subject=")) {
            // CN= lines fill the subject's name until "issuer=" redirects them.
            commonName = &cert.subjectCommonName;
        } else if (StartsWith(line, "issuer=")) {
            commonName = &cert.issuerCommonName;
        } else if (commonName != nullptr && StartsWith(line, "CN=")) {
            *commonName = line.substr(3);
        }
    }
    return cert;
}

std::string CommonNameOf(const std::string& slashName) {
    const std::size_t at = slashName.rfind("/CN=");
    if (at == std::string::npos) return {};
    const std::size_t end = slashName.find('/', at + 4);
    // For "/CN=Y/O=X", at is 0 and end is 5, so the length is 5 - 0 - 4 = 1 and the result is "Y".
    return slashName.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

std::string CompactHex(const std::string& recordHex) { return HexOnly(recordHex); }

std::string GbkOf(const std::string& utf8) {
    std::string quoted;
    for (char c : utf8) {
        if (c == '\'') {
            // Closes the quoted string, adds an escaped quote and reopens it, as the shell allows
            // no escape inside single quotes.
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    // The '%s' format keeps percent signs and backslashes literal and adds no newline. The
    // pipeline's exit code is iconv's.
    const CommandResult run = RunCommand("printf '%s' '" + quoted + "' | iconv -f UTF-8 -t GBK");
    if (run.exitCode != 0) throw std::runtime_error("iconv failed");
    return run.output;
}

std::optional<int64_t> LocalTextToUnix(const std::string& text) {
    std::tm parts{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 2023-11 becomes 123 and 10.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // Lets mktime decide whether daylight saving time applies. In a zone eight hours east of UTC,
    // "2023-11-15 06:13:20" gives 1700000000.
    parts.tm_isdst = -1;
    tzset();
    return static_cast<int64_t>(std::mktime(&parts));
}

}  // namespace trust_fixture
