// Prints the signature records of module files, one field a line:
//   FILE<TAB>described<TAB>true|false
//   FILE<TAB>N<TAB>FIELD<TAB>VALUE        (N counts the records from 0)
// Built twice, on the OpenSSL backend (Linux) and on CryptoAPI and
// WinVerifyTrust (Windows, run under Wine), so the two outputs can be
// compared field by field. Bytes outside printable ASCII print as \xNN.
//
// Usage: qor_signature_records [--add STORE CERT.der]... FILE...
// --add (Windows only) puts a certificate into the current user's system
// store first; on Linux the stores are the folders under QORCLIENT_SYSTEM_ROOT.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/TextConvert.h"
#include "trust/CGetProcSignInfo.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>
#endif

namespace {

std::string Printable(const std::string& bytes) {
    std::string text;
    char escape[8];
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
            text += escape;
        }
    }
    return text;
}

std::string BaseName(const std::string& path) {
    const std::size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? path : path.substr(last + 1);
}

void PrintField(const std::string& file, std::size_t index, const char* field,
                const std::string& value) {
    std::printf("%s\t%zu\t%s\t%s\n", file.c_str(), index, field, Printable(value).c_str());
}

void PrintRecords(const std::string& path, const TrustedList& trusted) {
    SignInfoList records;
    const bool described =
        CGetProcSignInfo::GetProcessCertiInfo(platform::Utf8ToUtf16(path), trusted, &records);
    const std::string file = BaseName(path);
    std::printf("%s\tdescribed\t%s\n", file.c_str(), described ? "true" : "false");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SignInfo& r = records[i];
        PrintField(file, i, "digestAlgorithm", std::to_string(r.digestAlgorithm));
        PrintField(file, i, "rootName", r.rootName);
        PrintField(file, i, "rootSerial", r.rootSerial);
        PrintField(file, i, "rootExpiry", r.rootExpiry);
        PrintField(file, i, "issuerName", r.issuerName);
        PrintField(file, i, "issuerSerial", r.issuerSerial);
        PrintField(file, i, "issuerExpiry", r.issuerExpiry);
        PrintField(file, i, "signerName", r.signerName);
        PrintField(file, i, "signerSerial", r.signerSerial);
        PrintField(file, i, "signerExpiry", r.signerExpiry);
        PrintField(file, i, "timeStamp", r.timeStamp);
        PrintField(file, i, "trustVerdict", std::to_string(r.trustVerdict));
    }
}

#if defined(_WIN32)
// CertAddEncodedCertificateToStore into CertOpenSystemStoreA(STORE).
bool AddToSystemStore(const char* store, const char* path) {
    std::ifstream input(path, std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(input)),
                                std::istreambuf_iterator<char>());
    if (der.empty()) return false;
    HCERTSTORE system = CertOpenSystemStoreA(0, store);
    if (system == nullptr) return false;
    const BOOL added = CertAddEncodedCertificateToStore(
        system, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(system, 0);
    return added != FALSE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    while (first + 2 < argc && std::strcmp(argv[first], "--add") == 0) {
#if defined(_WIN32)
        if (!AddToSystemStore(argv[first + 1], argv[first + 2])) {
            std::fprintf(stderr, "cannot add %s to %s\n", argv[first + 2], argv[first + 1]);
            return 2;
        }
#endif
        first += 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--add STORE CERT.der]... FILE...\n", argv[0]);
        return 2;
    }
    const StoreTrustedList trusted(verifier::SystemStores::Load());
    for (int i = first; i < argc; ++i) PrintRecords(argv[i], trusted);
    return 0;
}
