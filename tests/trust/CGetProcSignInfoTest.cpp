#include "trust/CGetProcSignInfo.h"

#include <gtest/gtest.h>

#include "platform/TextConvert.h"
#include "tests/trust/TrustFixture.h"

namespace {

std::u16string Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

TEST(Smoke, Sha256) {
    trust_fixture::StoreRoot root;
    for (const char* name : {"sha256.dll", "sha1.dll", "sha384.dll", "nested.dll", "nested-missing-issuer.dll", "altered.dll", "unsigned.dll", "missing-issuer.dll", "chinese.dll", "expired.dll", "expired-ts.dll", "wrong-usage.dll", "big.dll", "not-pe.bin", "other.dll"}) {
        CertDetailList trusted;
        LoadStoreCerts(&trusted);
        SignInfoList records;
        bool ok = CGetProcSignInfo::GetProcessCertiInfo(Wide(trust_fixture::ModuleFile(name)), trusted, &records);
        std::printf("%s: %d records=%zu verdict=%d\n", name, ok, records.size(), VerifyFileTrust(Wide(trust_fixture::ModuleFile(name))));
        for (auto& r : records) {
            std::printf("  dig=%d root=%s rs=%s re=%s iss=%s is=%s ie=%s sig=%s ss=%s se=%s ts=%s v=%d\n", r.digestAlgorithm, r.rootName.c_str(), r.rootSerial.c_str(), r.rootExpiry.c_str(), r.issuerName.c_str(), r.issuerSerial.c_str(), r.issuerExpiry.c_str(), r.signerName.c_str(), r.signerSerial.c_str(), r.signerExpiry.c_str(), r.timeStamp.c_str(), r.trustVerdict);
        }
    }
}

}  // namespace
