#include "trust/CGetProcSignInfo.h"

#include <cstdio>
#include <exception>

#include "platform/LocalTime.h"
#include "platform/TextConvert.h"
#include "trust/TimeStamp.h"
#include "verifier/Oids.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/TrustProvider.h"

namespace {

constexpr const char* kStoreNames[] = {"CA", "ROOT", "SPC", "MY"};
constexpr std::size_t kHexBuffer = 256;
constexpr std::size_t kCertificateTimeBuffer = 128;
constexpr std::size_t kSignatureTimeBuffer = 260;

// "%02x " per byte: three characters a byte, ending in a space.
std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    char buffer[kHexBuffer];
    for (uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x ", byte);
        text += buffer;
    }
    return text;
}

std::string HexText(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? HexText(*bytes) : std::string();
}

// A certificate time: NotAfter in local time, the year with all its digits.
std::string CertificateTime(std::optional<int64_t> utcSeconds) {
    if (!utcSeconds) return {};
    std::optional<platform::SystemTime> local = platform::UnixToLocal(*utcSeconds);
    if (!local) return {};
    char buffer[kCertificateTimeBuffer];
    std::snprintf(buffer, sizeof(buffer), "%02d-%02d-%02d %02d:%02d:%02d", local->year,
                  local->month, local->day, local->hour, local->minute, local->second);
    return buffer;
}

std::string SignatureTime(const platform::SystemTime& time) {
    char buffer[kSignatureTimeBuffer];
    std::snprintf(buffer, sizeof(buffer), "%d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return buffer;
}

int32_t DigestAlgorithmOf(const verifier::SignerInfo& signer) {
    const std::string oid = signer.DigestAlgorithmOid();
    if (oid == verifier::kSha1Oid) return kDigestSha1;
    if (oid == verifier::kSha256Oid) return kDigestSha256;
    return kDigestOther;
}

// The signature's time stamp and digest algorithm, shared by primary and
// nested records.
void FillSignatureFacts(const verifier::SignerInfo& signer, SignInfo* info) {
    platform::SystemTime time;
    GetTimeStampTime(signer, &time);
    info->timeStamp = SignatureTime(time);
    info->digestAlgorithm = DigestAlgorithmOf(signer);
}

// A record for the signer of `message`; nullopt when it cannot be described.
std::optional<SignInfo> DescribeSigner(const verifier::Pkcs7Message& message,
                                       const verifier::SignerInfo& signer,
                                       const CertDetailList& trusted) {
    const verifier::CertStore messageStore = message.Certificates();
    std::optional<verifier::Certificate> cert = messageStore.FindSubject(signer);
    if (!cert) return std::nullopt;
    SignInfo info;
    if (!FillChainInfo(&info, messageStore, trusted, *cert)) return std::nullopt;
    FillSignatureFacts(signer, &info);
    return info;
}

}  // namespace

bool CGetProcSignInfo::GetProcessCertiInfo(const std::u16string& path,
                                           const CertDetailList& trusted, SignInfoList* result) {
    std::optional<verifier::PeImage> image = verifier::PeImage::Load(platform::Utf16ToUtf8(path));
    if (!image || image->SignatureBlob().empty()) return false;
    std::optional<verifier::Pkcs7Message> message =
        verifier::Pkcs7Message::FromDer(image->SignatureBlob());
    if (!message) return false;
    std::optional<verifier::SignerInfo> signer = message->Signer(0);
    if (!signer) return false;
    std::optional<SignInfo> primary = DescribeSigner(*message, *signer, trusted);
    if (!primary) return false;

    const std::size_t first = result->size();
    result->push_back(std::move(*primary));
    ScanNestedSignatures(*signer, trusted, result);

    // One verdict for the file, written into every record of this inspection.
    const int32_t verdict = VerifyFileTrust(path);
    for (std::size_t i = first; i < result->size(); ++i) (*result)[i].trustVerdict = verdict;
    return true;
}

bool GetCertDetail(const verifier::Certificate& cert, CertDetail* detail) {
    try {
        CertDetail filled;
        filled.serial = HexText(cert.SerialBytes());
        filled.subjectKeyId = HexText(cert.SubjectKeyId());
        filled.authorityKeyId = HexText(cert.AuthorityKeyId());
        filled.thumbprint = HexText(cert.Sha1Thumbprint());
        std::optional<std::u16string> subject = cert.SubjectDisplayName();
        if (!subject) return false;
        std::optional<std::u16string> issuer = cert.IssuerDisplayName();
        if (!issuer) return false;
        filled.subjectName = std::move(*subject);
        filled.issuerName = std::move(*issuer);
        filled.expiry = CertificateTime(cert.NotAfter());
        *detail = std::move(filled);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FillChainInfo(SignInfo* info, const verifier::CertStore& messageStore,
                   const CertDetailList& trusted, const verifier::Certificate& signer) {
    CertDetail signerDetail;
    if (!GetCertDetail(signer, &signerDetail)) return false;
    std::optional<verifier::Certificate> issuer = messageStore.FindIssuerOf(signer);
    if (!issuer) return false;
    CertDetail issuerDetail;
    if (!GetCertDetail(*issuer, &issuerDetail)) return false;

    info->rootName = platform::Utf16ToGbk(issuerDetail.issuerName);
    for (const CertDetail& entry : trusted) {
        if (platform::Utf16ToGbk(entry.subjectName) == info->rootName) {
            info->rootSerial = entry.serial;
            info->rootExpiry = entry.expiry;
            break;
        }
    }
    info->signerName = platform::Utf16ToGbk(signerDetail.subjectName);
    info->signerSerial = signerDetail.serial;
    info->signerExpiry = signerDetail.expiry;
    info->issuerName = platform::Utf16ToGbk(issuerDetail.subjectName);
    info->issuerSerial = issuerDetail.serial;
    info->issuerExpiry = issuerDetail.expiry;
    return true;
}

void LoadStoreCerts(CertDetailList* list) {
    for (const char* name : kStoreNames) {
        std::optional<verifier::CertStore> store = verifier::CertStore::OpenSystem(name);
        if (!store) continue;
        for (const verifier::Certificate& cert : store->Certificates()) {
            CertDetail detail;
            if (GetCertDetail(cert, &detail)) list->push_back(std::move(detail));
        }
    }
}

void ScanNestedSignatures(const verifier::SignerInfo& signer, const CertDetailList& trusted,
                          SignInfoList* result, int depth) {
    // Deeper signatures are left out: each level is decoded afresh, so the
    // nesting is bounded only by the file otherwise.
    if (depth + 1 > verifier::kMaxSignatureNesting) return;
    for (const verifier::SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.oid != verifier::kNestedSignatureOid || attribute.values.empty()) continue;
        // Further values of the same attribute are not described.
        ParseNestedSignature(trusted, attribute.values.front(), result, depth + 1);
    }
}

void ParseNestedSignature(const CertDetailList& trusted, const std::vector<uint8_t>& encoded,
                          SignInfoList* result, int depth) {
    std::optional<verifier::Pkcs7Message> message = verifier::Pkcs7Message::FromDer(encoded);
    if (!message) return;
    std::optional<verifier::SignerInfo> signer = message->Signer(0);
    if (!signer) return;
    std::optional<SignInfo> info = DescribeSigner(*message, *signer, trusted);
    if (!info) return;
    result->push_back(std::move(*info));
    ScanNestedSignatures(*signer, trusted, result, depth);
}

int32_t VerifyFileTrust(const std::u16string& path) {
    const verifier::TrustResult trust = verifier::VerifyFileSignature(platform::Utf16ToUtf8(path));
    if (trust.status == verifier::kTrustSuccess) return kTrustOk;
    if (trust.status == verifier::kTrustENoSignature &&
        (trust.lastError == verifier::kTrustESubjectFormUnknown ||
         trust.lastError == verifier::kTrustEProviderUnknown)) {
        return kTrustNoSignature;
    }
    // Explicit distrust and every other failure alike.
    return kTrustFailed;
}
