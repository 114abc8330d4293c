#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Records that describe a module file's signatures and the trusted stores.

enum DigestAlgorithm : int32_t { kDigestSha1 = 0, kDigestSha256 = 1, kDigestOther = 2 };

// The verdict on a whole file that VerifyFileTrust gives and the module check
// reads. Not the trust provider's result codes (verifier/TrustStatus.h): those
// are folded into these three.
enum TrustVerdict : int32_t { kTrustOk = 0, kTrustNoSignature = 2, kTrustFailed = 100 };

struct CertDetail {
    std::u16string subjectName;
    std::string serial;
    std::string expiry;
    std::u16string issuerName;
    std::string subjectKeyId;
    std::string authorityKeyId;
    std::string thumbprint;
};

struct SignInfo {
    int32_t digestAlgorithm = kDigestOther;
    std::string rootName;
    std::string rootSerial;
    std::string rootExpiry;
    std::string issuerName;
    std::string issuerSerial;
    std::string issuerExpiry;
    std::string signerName;
    std::string signerSerial;
    std::string signerExpiry;
    std::string timeStamp;
    int32_t trustVerdict = kTrustFailed;
};

using SignInfoList = std::vector<SignInfo>;
