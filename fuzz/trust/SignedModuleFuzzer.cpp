// The whole inspection of a module image on fuzzed bytes: the PE image, the
// PKCS #7 signature and its nested signatures, time stamps, certificate
// details and the trust verdict, against stores that trust the test PKI.
//
// What stays the same from input to input is done once: the stores are read
// at start-up, the trusted-store list is the library's own (each entry made
// the first time an input asks for it, then kept), and the image is inspected
// where libFuzzer holds it, as CGetProcSignInfo::GetProcessCertiInfo does
// with the bytes it reads (one decoding for the records and the verdict).
// Reading the stores on every input cost most of the time and reached
// nothing new; the store reader has a target of its own (fuzz_store_file).
#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/support/LegacyRsaKeys.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/SystemStores.h"
#include "verifier/TrustAnchors.h"
#include "verifier/TrustProvider.h"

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

// The trusted-store list the library consults, made on demand.
struct Stores {
    std::optional<verifier::SystemStores> stores;
    std::optional<StoreTrustedList> trusted;
    verifier::TrustAnchors anchors;
};

Stores& Loaded() {
    static Stores stores;
    return stores;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// The records of one image and its verdict, as GetProcessCertiInfo makes them.
void Inspect(const verifier::PeImage& image) {
    if (image.SignatureBlob().empty()) return;
    std::optional<verifier::Pkcs7Message> message =
        verifier::Pkcs7Message::FromDer(image.SignatureBlob());
    if (!message) return;
    SignInfoList records;
    const std::optional<ReasonCode> why = DescribeSignatures(*message, *Loaded().trusted, &records);
    Check(!why != records.empty());
    const verifier::TrustResult trust =
        verifier::VerifyImageSignature(image, *message, Loaded().anchors);
    const int32_t verdict = VerdictOf(trust.status, trust.lastError);
    Check(verdict == kTrustOk || verdict == kTrustFailed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareStores();
    if (!UseBuiltInRsaKeyMethod()) return 1;
    Stores& loaded = Loaded();
    loaded.stores = verifier::SystemStores::Load();
    loaded.trusted.emplace(*loaded.stores);
    loaded.anchors = verifier::TrustAnchors::LoadSystem();
    return loaded.trusted->Count() == 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<verifier::PeImage> image =
        verifier::PeImage::View(verifier::ByteView(data, size));
    if (image) Inspect(*image);
    // OpenSSL keeps a buffer per error-queue slot from input to input: freed
    // here, so that mallocs and frees balance and libFuzzer's leak check runs
    // only where there may be a leak.
    OPENSSL_thread_stop();
    return 0;
}
