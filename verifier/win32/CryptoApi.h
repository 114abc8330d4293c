#pragma once
// The CryptoAPI objects behind the verifier's classes on Windows. Only the
// verifier's Windows sources include this.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "verifier/Certificate.h"
#include "verifier/SignerInfo.h"

namespace verifier {

// X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, wherever an encoding type is taken.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A certificate context, freed with the last copy of the Certificate. It keeps
// the store it came from open (the store closes when its last context goes).
struct CertificateImpl {
    explicit CertificateImpl(PCCERT_CONTEXT certificate) : context(certificate) {}
    ~CertificateImpl() { CertFreeCertificateContext(context); }
    CertificateImpl(const CertificateImpl&) = delete;
    CertificateImpl& operator=(const CertificateImpl&) = delete;

    PCCERT_CONTEXT context;
};

// Takes ownership of a context the system handed out.
inline Certificate AdoptCertificate(PCCERT_CONTEXT context) {
    return Certificate(std::make_shared<const CertificateImpl>(context));
}

// A FILETIME (100-nanosecond steps from 1601) as whole seconds since 1970,
// rounded down.
inline int64_t UnixSeconds(const FILETIME& time) {
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kUnixEpochTicks = 116444736000000000;
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime);
    const int64_t sinceEpoch = ticks - kUnixEpochTicks;
    int64_t seconds = sinceEpoch / kTicksPerSecond;
    if (sinceEpoch % kTicksPerSecond < 0) --seconds;
    return seconds;
}

// Every certificate of a store, each context kept (verifier/win32/CertStore.cpp).
std::vector<Certificate> StoreCertificates(HCERTSTORE store);

// A block from LocalAlloc, released with LocalFree.
struct LocalBlockFree {
    void operator()(void* block) const { LocalFree(block); }
};
using LocalBlock = std::unique_ptr<void, LocalBlockFree>;

// A CMSG_SIGNER_INFO in a LocalAlloc block of its own, and whatever its
// pointers reach into (the message it was read from, when there is one).
struct SignerInfoImpl {
    std::shared_ptr<void> block;
    std::shared_ptr<const void> owner;

    const CMSG_SIGNER_INFO& Info() const {
        return *static_cast<const CMSG_SIGNER_INFO*>(block.get());
    }
};

}  // namespace verifier
