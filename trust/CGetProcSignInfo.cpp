/*
 * Turns the Authenticode signatures of a PE file into display records and joins them with one
 * trust verdict. GetProcessCertiInfo loads and decodes the file once, has DescribeSignatures
 * append the primary record and its nested ones, then runs the verifier on the same decoded
 * objects and stamps the verdict on the new records. Each record is built by FillChainInfo from
 * certificates carried in the signature itself, while the trusted list only supplies the root's
 * serial and expiry by name. StoreTrustedList decodes its entries on demand and keeps the outcome,
 * so repeated lookups share that work.
 */
#include "trust/CGetProcSignInfo.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/LocalTime.h"
#include "platform/TextConvert.h"
#include "trust/TimeStamp.h"
#include "verifier/Oids.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/TrustAnchors.h"
#include "verifier/TrustProvider.h"

// "%02x " per byte: three characters a byte, ending in a space.
std::string ByteListText(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    // Room for two hex digits, the space and the terminating zero; a uint8_t never needs a third
    // digit.
    char buffer[4];
    for (uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x ", byte);
        text += buffer;
    }
    return text;
}

namespace {

constexpr std::size_t kCertificateTimeBuffer = 128;
constexpr std::size_t kSignatureTimeBuffer = 260;

std::string HexText(const std::vector<uint8_t>& bytes) { return ByteListText(bytes); }

// An absent key identifier becomes empty text, the same as an empty one, so a certificate without
// it can still be described.
std::string HexText(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? ByteListText(*bytes) : std::string();
}

// A certificate time: NotAfter in local time, the year with all its digits.
std::string CertificateTime(std::optional<int64_t> utcSeconds) {
    // A missing NotAfter, like one UnixToLocal cannot convert, gives an empty string;
    // GetCertDetail stores that as the expiry and still succeeds.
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

// The GBK form of `name` equals `gbk`. An ASCII name is its own GBK form, so
// most names compare without a conversion.
bool GbkEquals(const std::u16string& name, const std::string& gbk) {
    // Unit 0 does not count as ASCII here, so a name with an embedded zero goes through the
    // conversion. An empty name does count and equals only an empty `gbk`.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char16_t unit) { return unit >= 1 && unit < 0x80; });
    if (!ascii) return platform::Utf16ToGbk(name) == gbk;
    // The size test must come first: std::equal takes its length from `name` alone and would
    // otherwise read past the end of a shorter `gbk`. A byte of 0x80 or above never matches, since
    // every unit is below 0x80 by now.
    return name.size() == gbk.size() &&
           std::equal(name.begin(), name.end(), gbk.begin(),
                      [](char16_t unit, char byte) { return unit == static_cast<char16_t>(byte); });
}

// A record for the signer of `message`; nullopt, with the cause, when it
// cannot be described.
std::optional<SignInfo> DescribeSigner(const verifier::Pkcs7Message& message,
                                       const verifier::SignerInfo& signer,
                                       const TrustedList& trusted, ReasonCode* why) {
    const verifier::CertStore messageStore = message.Certificates();
    std::optional<verifier::Certificate> cert = messageStore.FindSubject(signer);
    if (!cert) {
        *why = ReasonCode::SignerCertificateMissing;
        return std::nullopt;
    }
    SignInfo info;
    if (!FillChainInfo(&info, messageStore, trusted, *cert, why)) return std::nullopt;
    FillSignatureFacts(signer, &info);
    return info;
}

// Declared ahead because ParseNested and ScanNested call each other, one level deeper each round.
void ScanNested(const verifier::SignerInfo& signer, const TrustedList& trusted,
                SignInfoList* result, int depth);

// A nested signature that cannot be decoded or described is dropped together with everything
// nested inside it; records already in `result` stay, and the caller is not told.
void ParseNested(const TrustedList& trusted, const std::vector<uint8_t>& encoded,
                 SignInfoList* result, int depth) {
    std::optional<verifier::Pkcs7Message> message = verifier::Pkcs7Message::FromDer(encoded);
    if (!message) return;
    std::optional<verifier::SignerInfo> signer = message->Signer(0);
    if (!signer) return;
    ReasonCode why = ReasonCode::Trusted;
    std::optional<SignInfo> info = DescribeSigner(*message, *signer, trusted, &why);
    if (!info) return;
    result->push_back(std::move(*info));
    // The record is pushed before its own nested signatures are scanned, which gives the
    // depth-first order: a primary P holding A and B, with A holding C, lists as P, A, C, B.
    ScanNested(*signer, trusted, result, depth);
}

void ScanNested(const verifier::SignerInfo& signer, const TrustedList& trusted,
                SignInfoList* result, int depth) {
    // Deeper signatures are left out: each level is decoded afresh, so the
    // nesting is bounded only by the file otherwise.
    if (depth + 1 > verifier::kMaxSignatureNesting) return;
    for (const verifier::SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.oid != verifier::kNestedSignatureOid || attribute.values.empty()) continue;
        // Further values of the same attribute are not described.
        ParseNested(trusted, attribute.values.front(), result, depth + 1);
    }
}

// A name that reads the same in GBK, UTF-16 and every string type of a
// certificate name: printable ASCII, and no '?' (which a character that GBK
// lacks may become).
bool IsPlainAscii(const std::string& name) {
    // An empty name passes this test, so the caller has to rule it out itself. Bytes from 0x80 up
    // fail whether char is signed (negative, below 0x20) or unsigned (above 0x7F).
    return std::all_of(name.begin(), name.end(),
                       [](char byte) { return byte >= 0x20 && byte < 0x7F && byte != '?'; });
}

}  // namespace

// Only stores the certificates, in store order and with duplicates kept; names and details are
// read later. The order matters because FirstNamed returns the earliest match.
StoreTrustedList::StoreTrustedList(const verifier::SystemStores& stores) {
    for (const char* name : verifier::SystemStores::kListed) {
        for (const verifier::Certificate& cert : stores.Store(name).Certificates()) {
            entries_.emplace_back(cert);
        }
    }
}

// Makes the detail at most once and remembers a failure too, so a bad certificate is not decoded
// again. The pointer leads into `entries_`, which gets elements only in the constructor, so it
// holds while the list lives. The const methods write this cache without a lock; threads sharing
// one list need their own.
const CertDetail* StoreTrustedList::DetailOf(Entry& entry) const {
    if (!entry.detailTried) {
        entry.detailTried = true;
        CertDetail detail;
        if (GetCertDetail(entry.cert, &detail)) entry.detail = std::move(detail);
    }
    return entry.detail ? &*entry.detail : nullptr;
}

const CertDetail* StoreTrustedList::FirstNamed(const std::string& gbkName) const {
    // Such a name rules out most entries by their encoding alone: only those
    // whose names may read as it are decoded.
    const bool plain = !gbkName.empty() && IsPlainAscii(gbkName);
    for (Entry& entry : entries_) {
        // An entry skipped here keeps `subjectRead` false, so a later lookup under another name
        // tests it again. Once the subject has been read, the cached name decides instead.
        if (!entry.subjectRead && plain && !entry.cert.SubjectMayRead(gbkName)) continue;
        if (!entry.subjectRead) {
            // Set even when the name turns out unreadable; the empty `subject` then excludes the
            // entry from later lookups without another decoding.
            entry.subjectRead = true;
            entry.subject = entry.cert.SubjectDisplayName();
        }
        // An entry is listed only when its detail can be made.
        if (!entry.subject || !GbkEquals(*entry.subject, gbkName)) continue;
        // A matching name whose detail cannot be made does not end the search; a later entry with
        // the same name may still answer.
        if (const CertDetail* detail = DetailOf(entry)) return detail;
    }
    return nullptr;
}

// Reads both names of every entry anew on each call and leaves the cache alone, so no details are
// made just for counting.
std::size_t StoreTrustedList::Count() const {
    std::size_t count = 0;
    for (const Entry& entry : entries_) {
        if (entry.cert.SubjectDisplayName() && entry.cert.IssuerDisplayName()) ++count;
    }
    return count;
}

void StoreTrustedList::ForEach(const std::function<void(const CertDetail&)>& visit) const {
    for (Entry& entry : entries_) {
        if (const CertDetail* detail = DetailOf(entry)) visit(*detail);
    }
}

std::optional<ReasonCode> DescribeSignatures(const verifier::Pkcs7Message& signature,
                                             const TrustedList& trusted, SignInfoList* result) {
    std::optional<verifier::SignerInfo> signer = signature.Signer(0);
    if (!signer) return ReasonCode::SignatureMalformed;
    // Placeholder only: DescribeSigner sets a cause on each path that returns nullopt, so this
    // value is not returned.
    ReasonCode why = ReasonCode::Trusted;
    std::optional<SignInfo> primary = DescribeSigner(signature, *signer, trusted, &why);
    if (!primary) return why;
    result->push_back(std::move(*primary));
    // The primary signature is level 0, so those directly inside it are described at level 1,
    // matching the default depth of ParseNestedSignature.
    ScanNested(*signer, trusted, result, 0);
    return std::nullopt;
}

bool CGetProcSignInfo::GetProcessCertiInfo(const std::u16string& path, const TrustedList& trusted,
                                           SignInfoList* result) {
    // One read and one decoding serve both the records and the verdict.
    std::optional<verifier::PeImage> image = verifier::PeImage::Load(platform::Utf16ToUtf8(path));
    if (!image || image->SignatureBlob().empty()) return false;
    std::optional<verifier::Pkcs7Message> message =
        verifier::Pkcs7Message::FromDer(image->SignatureBlob());
    if (!message) return false;
    // `result` may already hold records of other files. With 3 present and a primary plus one
    // nested signature appended, only indexes 3 and 4 receive this file's verdict.
    const std::size_t first = result->size();
    // The optional carries a failure cause, so a value here means failure and nullopt means
    // success.
    if (DescribeSignatures(*message, trusted, result)) return false;

    // One verdict for the file, written into every record of this inspection.
    const verifier::TrustResult trust =
        verifier::VerifyImageSignature(*image, *message, verifier::TrustAnchors::LoadSystem());
    // A failed verification still returns true: the return value says only that the signature was
    // described, and callers must read `trustVerdict` for trust.
    const int32_t verdict = VerdictOf(trust.status, trust.lastError);
    for (std::size_t i = first; i < result->size(); ++i) (*result)[i].trustVerdict = verdict;
    return true;
}

bool GetCertDetail(const verifier::Certificate& cert, CertDetail* detail) {
    try {
        // Built in a local and moved out at the end, so that an early return or an exception
        // leaves `detail` as it was. Both names are required; key identifiers and expiry may be
        // empty.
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
                   const TrustedList& trusted, const verifier::Certificate& signer,
                   ReasonCode* why) {
    ReasonCode cause = ReasonCode::NamesUnreadable;
    if (why == nullptr) why = &cause;
    *why = ReasonCode::NamesUnreadable;
    // The cause set beforehand covers both GetCertDetail failures below. It also remains after
    // success, so `*why` means something only when the result is false.
    CertDetail signerDetail;
    if (!GetCertDetail(signer, &signerDetail)) return false;
    std::optional<verifier::Certificate> issuer = messageStore.FindIssuerOf(signer);
    if (!issuer) {
        *why = ReasonCode::IssuerNotInSignature;
        return false;
    }
    CertDetail issuerDetail;
    if (!GetCertDetail(*issuer, &issuerDetail)) return false;

    // The root is simply the name that issued the issuer. For signer A issued by B, itself issued
    // by C, the names are A, B and C; if B is self-issued, the root name is B again. In a longer
    // chain it may be another intermediate. `info` is first written here, after both details were
    // read.
    info->rootName = platform::Utf16ToGbk(issuerDetail.issuerName);
    // Finding no entry of that name is not a failure; the root serial and expiry just keep the
    // values `info` came with.
    if (const CertDetail* root = trusted.FirstNamed(info->rootName)) {
        info->rootSerial = root->serial;
        info->rootExpiry = root->expiry;
    }
    info->signerName = platform::Utf16ToGbk(signerDetail.subjectName);
    info->signerSerial = signerDetail.serial;
    info->signerExpiry = signerDetail.expiry;
    info->issuerName = platform::Utf16ToGbk(issuerDetail.subjectName);
    info->issuerSerial = issuerDetail.serial;
    info->issuerExpiry = issuerDetail.expiry;
    return true;
}

void ParseNestedSignature(const TrustedList& trusted, const std::vector<uint8_t>& encoded,
                          SignInfoList* result, int depth) {
    ParseNested(trusted, encoded, result, depth);
}

// Both codes are needed: kTrustENoSignature counts as unsigned only with one of the two last
// errors below, and with any other it becomes kTrustFailed.
int32_t VerdictOf(uint32_t status, uint32_t lastError) {
    if (status == verifier::kTrustSuccess) return kTrustOk;
    if (status == verifier::kTrustENoSignature &&
        (lastError == verifier::kTrustESubjectFormUnknown ||
         lastError == verifier::kTrustEProviderUnknown)) {
        return kTrustNoSignature;
    }
    // Explicit distrust and every other failure alike.
    return kTrustFailed;
}

// Gives the verdict alone, without building records or needing a trusted list.
int32_t VerifyFileTrust(const std::u16string& path) {
    const verifier::TrustResult trust = verifier::VerifyFileSignature(platform::Utf16ToUtf8(path));
    return VerdictOf(trust.status, trust.lastError);
}
