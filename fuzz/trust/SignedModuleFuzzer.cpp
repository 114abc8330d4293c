// The whole inspection of a module file on fuzzed bytes: the PE image, the
// PKCS #7 signature and its nested signatures, time stamps, certificate
// details and the trust verdict, against stores that trust the test PKI.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/TextConvert.h"
#include "trust/CGetProcSignInfo.h"

namespace {

// Stores under a private system root: the test root in ROOT, the intermediate in CA.
void PrepareStores() {
    const std::string fixtures = QORCLIENT_TRUST_FIXTURE_DIR;
    const std::string command =
        std::string("sh '") + QORCLIENT_TRUST_FIXTURE_SCRIPT + "' '" + fixtures + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    const std::string root = fixtures + "/fuzz-root";
    const std::string stores = root + "/etc/qorclient/certstores/";
    for (const char* store : {"CA", "ROOT", "SPC", "MY", "Disallowed"}) {
        std::filesystem::create_directories(stores + store);
    }
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(fixtures + "/pki/root.pem", stores + "ROOT/root.pem", overwrite);
    std::filesystem::copy_file(fixtures + "/pki/intermediate.pem", stores + "CA/intermediate.pem",
                               overwrite);
    setenv("QORCLIENT_SYSTEM_ROOT", root.c_str(), 1);
    setenv("TZ", "UTC0", 1);
}

// One in-memory file, rewritten for every input.
int ModuleFile() {
    static const int fd = memfd_create("fuzzed-module", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareStores();
    return ModuleFile() < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ModuleFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const std::u16string path = platform::Utf8ToUtf16("/proc/self/fd/" + std::to_string(fd));
    CertDetailList trusted;
    LoadStoreCerts(&trusted);
    SignInfoList records;
    const bool described = CGetProcSignInfo::GetProcessCertiInfo(path, trusted, &records);
    if (described == records.empty()) std::abort();
    for (const SignInfo& record : records) {
        if (record.trustVerdict != records.front().trustVerdict) std::abort();
    }
    const int32_t verdict = VerifyFileTrust(path);
    if (verdict != kTrustOk && verdict != kTrustNoSignature && verdict != kTrustFailed)
        std::abort();
    return 0;
}
