// One certificate store file as the store reader reads it: a DER certificate,
// or a PEM file of any number of blocks (a CA bundle). Every certificate it
// yields is described as the trusted-store list describes it, field by field
// from its encoding; where the whole certificate decodes as well, each field
// must read the same from the decoded certificate.
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/LegacyRsaKeys.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/Certificate.h"
#include "verifier/detail/CertificateImpl.h"

namespace {

// Names the field that differs before it stops.
void Check(bool condition, const char* what = "") {
    if (condition) return;
    std::fprintf(stderr, "fuzz_store_file: %s\n", what);
    std::abort();
}

// One in-memory file, rewritten for every input: the reader takes a path.
int StoreFile() {
    static const int fd = memfd_create("fuzzed-store-file", 0);
    return fd;
}

void CheckAgainstDecoded(const verifier::Certificate& lazy) {
    X509* decoded = verifier::X509Of(lazy);
    if (decoded == nullptr) return;
    const verifier::Certificate whole = verifier::ShareCertificate(decoded);
    Check(lazy.SerialBytes() == whole.SerialBytes(),
          "SerialBytes differs from the decoded certificate");
    Check(lazy.SubjectDisplayName() == whole.SubjectDisplayName(),
          "SubjectDisplayName differs from the decoded certificate");
    Check(lazy.IssuerDisplayName() == whole.IssuerDisplayName(),
          "IssuerDisplayName differs from the decoded certificate");
    Check(lazy.SubjectKeyId() == whole.SubjectKeyId(),
          "SubjectKeyId differs from the decoded certificate");
    Check(lazy.AuthorityKeyId() == whole.AuthorityKeyId(),
          "AuthorityKeyId differs from the decoded certificate");
    Check(lazy.NotAfter() == whole.NotAfter(), "NotAfter differs from the decoded certificate");
    // The thumbprint is the digest of the encoding: the stored bytes for the
    // one, the decoder's re-encoding for the other, alike only for DER.
    if (verifier::DerOf(lazy) == verifier::DerOf(whole)) {
        Check(lazy.Sha1Thumbprint() == whole.Sha1Thumbprint(),
              "Sha1Thumbprint differs from the decoded certificate");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC0", 1);
    if (!UseBuiltInRsaKeyMethod()) return 1;
    return StoreFile() < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = StoreFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const verifier::CertificateFile file =
        verifier::CertificateFile::Read("/proc/self/fd/" + std::to_string(fd));
    // Something of every file is told: its certificates or why there are none.
    Check(!file.certificates.empty() || !file.findings.empty());
    for (const verifier::CertificateFile::Finding& finding : file.findings) {
        Check(finding.entry >= 0 && !finding.detail.empty());
    }
    for (const verifier::Certificate& cert : file.certificates) {
        CertDetail detail;
        if (GetCertDetail(cert, &detail)) {
            Check(detail.serial.size() == cert.SerialBytes().size() * 3);
            Check(detail.thumbprint.size() == 20 * 3);
        }
        CheckAgainstDecoded(cert);
    }
    // OpenSSL keeps a buffer per error-queue slot from input to input: freed
    // here, so that mallocs and frees balance and libFuzzer's leak check runs
    // only where there may be a leak.
    OPENSSL_thread_stop();
    return 0;
}
