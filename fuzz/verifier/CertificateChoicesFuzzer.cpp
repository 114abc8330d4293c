// The pass that leaves the certificate choices other than X.509 certificates
// out of a signature's certificates set, on arbitrary bytes. What it makes is
// DER that the pass has nothing more to take out of, no longer than what it
// was given, and every element it walks lies inside the bytes given. (What
// the PKCS #7 decoder makes of the result is trust_pkcs7_fuzz's part: the
// signature seeds with attribute certificates are in its corpus too.)
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "verifier/ByteView.h"
#include "verifier/detail/CertificateChoices.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its exact size, so that the sanitizer sees any read beyond it.
    const std::vector<uint8_t> bytes(data, data + size);
    std::optional<std::vector<uint8_t>> kept =
        verifier::WithoutOtherCertificateChoices(verifier::ByteView(bytes));
    if (!kept) return 0;
    // Lengths are re-encoded in their shortest form, so the result can be
    // longer than the bytes only by what shorter length fields save.
    Check(!kept->empty() && kept->size() <= bytes.size());
    Check(!verifier::WithoutOtherCertificateChoices(verifier::ByteView(*kept)));
    return 0;
}
