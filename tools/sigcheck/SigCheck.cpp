// qorclient-sigcheck: shows what the module check sees in a file's signatures
// and what it would decide, without reporting anything to the main server.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/TextConvert.h"
#include "tools/common/CommandLine.h"
#include "tools/common/DisplayText.h"
#include "tools/common/JsonText.h"
#include "trust/ExpectedSigner.h"
#include "trust/ModuleBytes.h"
#include "trust/ModuleCheck.h"
#include "trust/ModuleInspection.h"
#include "verifier/CryptoStart.h"
#include "verifier/Digest.h"
#include "verifier/PeImage.h"

namespace {

constexpr const char* kProgram = "qorclient-sigcheck";
// The exit status carries the result: a file that fails the check gives the failure status, while
// an unreadable file shares the usage status, so a script can tell a failed check from one that
// did not run.
constexpr int kExitPass = tools::kExitOk;
constexpr int kExitFail = tools::kExitFailure;
constexpr int kExitUsage = tools::kExitUsage;
// From this size on, Inspect hashes in a second thread. The product is 8388608 bytes, and the
// comparison is >=, so a file of exactly that size already gets the thread.
constexpr std::size_t kParallelDigestBytes = 8 * 1024 * 1024;

// What the command line asked for. The signer starts as the build's expected name; signerGiven
// records that the user replaced it, because ExpectedSignerBytes converts a typed name and leaves
// the build's name alone.
struct Options {
    bool json = false;
    std::string file;
    std::string signer = QORCLIENT_EXPECTED_SIGNER;
    bool signerGiven = false;
};

std::string UsageText() {
    return std::string(
               "usage: qorclient-sigcheck FILE [--signer NAME] [--json]\n"
               "Lists the signatures of FILE as the module check sees them, using the\n"
               "certificate stores under the system root (QORCLIENT_SYSTEM_ROOT, default /),\n"
               "then the check's verdict. Nothing is sent to the main server.\n"
               "  --signer NAME  expected signer (UTF-8; default \"") +
           QORCLIENT_EXPECTED_SIGNER +
           "\"; empty: any signer)\n"
           "  --json         the same facts as one JSON object\n"
           "  --help         show this text\n"
           "  --version      show the program's version\n"
           "Exit status: 0 the file passes, 1 it fails, 2 bad arguments or unreadable file.\n";
}

// The handlers write through the captured pointer while ParseCommandLine runs, so *options may be
// partly changed even when the result is Bad. A result other than Run goes back unchanged for
// FinishParse to turn into an exit status.
tools::Parsed ParseOptions(int argc, char** argv, Options* options, std::string* why) {
    const std::vector<tools::Option> known = {
        {"json", false,
         [options](const std::string&, std::string*) { return options->json = true; }},
        {"signer", true,
         [options](const std::string& value, std::string*) {
             // An empty NAME is stored like another value. The flag, not the text, marks the
             // option as given, so an empty name replaces the build's name instead of falling back
             // to it.
             options->signer = value;
             // The assignment is also the handler's return value: it sets the flag and returns
             // true in one expression.
             return options->signerGiven = true;
         }},
    };
    std::vector<std::string> operands;
    const tools::Parsed parsed = tools::ParseCommandLine(argc, argv, known, 1, &operands, why);
    if (parsed != tools::Parsed::Run) return parsed;
    // The comma expression stores the message and then yields Bad, since a missing operand is an
    // argument error even though the options themselves parsed.
    if (operands.empty()) return *why = "no file given (try --help)", tools::Parsed::Bad;
    options->file = operands.front();
    return parsed;
}

// Certificate names are GBK bytes: the expected signer, the build's or a typed
// one (both UTF-8), takes the trust layer's road to GBK, as the library's does.
std::string ExpectedSignerBytes(const Options& options) {
    return ExpectedSignerGbk(options.signer);
}

// A digest of a large file computed on a thread of its own as the file is
// read, over the spans it is given (the whole file for the MD5, the image's
// digested spans for the Authenticode digest, once the headers tell them): it
// takes about as long as the check, so it runs beside the read and the check.
// On a small file a thread costs more than it saves.
class FollowingDigest {
public:
    using Update = std::function<void(verifier::ByteView)>;
    explicit FollowingDigest(Update update)
        : update_(std::move(update)), thread_([this] { Run(); }) {}
    ~FollowingDigest() { Stop(true); }
    FollowingDigest(const FollowingDigest&) = delete;
    FollowingDigest& operator=(const FollowingDigest&) = delete;

    // What to digest, in file order; set once.
    void Cover(verifier::FileSpans spans) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            spans_ = std::move(spans);
            covered_ = true;
        }
        changed_.notify_one();
    }
    bool Covers() const { return covered_; }
    // `read` is every byte read so far; it only grows, and stays valid until
    // Finish or Abandon returns.
    void Follow(verifier::ByteView read) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            read_ = read;
        }
        changed_.notify_one();
    }
    // Once the whole file was followed: whether every span was digested.
    bool Finish() {
        Stop(false);
        return complete_;
    }
    // Stops at the next piece: the bytes are about to go.
    void Abandon() { Stop(true); }

private:
    // Digested in pieces, so that an abandoned read is left promptly.
    static constexpr std::size_t kPiece = 1 << 20;

    void Stop(bool abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            abandoned_ = abandoned_ || abandon;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // The next piece of the spans that has been read; empty when none has.
    verifier::ByteView NextPiece() const {
        if (!covered_ || span_ >= spans_.size()) return {};
        const auto& [offset, size] = spans_[span_];
        const std::size_t from = offset + within_;
        if (from >= read_.size) return {};
        const std::size_t count = std::min({size - within_, read_.size - from, kPiece});
        return read_.Sub(from, count);
    }

    void Run() {
        for (;;) {
            verifier::ByteView piece;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return finished_ || !NextPiece().empty(); });
                if (abandoned_) return;
                piece = NextPiece();
                if (piece.empty()) break;
            }
            update_(piece);
            std::lock_guard<std::mutex> lock(mutex_);
            within_ += piece.size;
            if (within_ == spans_[span_].second) {
                ++span_;
                within_ = 0;
            }
        }
        complete_ = covered_ && span_ == spans_.size();
    }

    Update update_;
    std::mutex mutex_;
    std::condition_variable changed_;
    verifier::ByteView read_;
    verifier::FileSpans spans_;
    std::atomic<bool> covered_{false};
    std::size_t span_ = 0;
    std::size_t within_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
    bool complete_ = false;
    std::thread thread_;
};

// The module's bytes with the Authenticode digest computed as they were read.
class DigestedBytes : public ModuleBytes {
public:
    DigestedBytes(std::shared_ptr<const ModuleBytes> bytes,
                  std::shared_ptr<const verifier::KnownImageDigest> digest)
        : bytes_(std::move(bytes)), digest_(std::move(digest)) {}
    verifier::ByteView View() const override { return bytes_->View(); }
    std::shared_ptr<const verifier::KnownImageDigest> KnownDigest() const override {
        return digest_;
    }

private:
    std::shared_ptr<const ModuleBytes> bytes_;
    std::shared_ptr<const verifier::KnownImageDigest> digest_;
};

// Starts the MD5 and the image's SHA-256 beside the read once the file is
// known to be large (SHA-256 is what modules are signed with; another
// algorithm is computed by the check as before).
class DigestFollower : public ModuleReadFollower {
public:
    void Read(verifier::ByteView read, std::size_t total) override {
        if (total < kParallelDigestBytes) return;
        if (!md5_) {
            md5_.emplace([this](verifier::ByteView piece) { md5State_.Update(piece); });
            md5_->Cover({{0, total}});
            sha256_.emplace([this](verifier::ByteView piece) { sha256State_.Update(piece); });
        }
        if (!sha256_->Covers()) {
            if (std::optional<verifier::FileSpans> spans =
                    verifier::PeImage::DigestedSpansOf(read, total)) {
                spans_ = *spans;
                sha256_->Cover(std::move(*spans));
            }
        }
        md5_->Follow(read);
        sha256_->Follow(read);
    }
    void Abandon() override {
        if (md5_) md5_->Abandon();
        if (sha256_) sha256_->Abandon();
    }
    // `bytes` with the image digest when it was followed to its end.
    std::shared_ptr<const ModuleBytes> WithImageDigest(std::shared_ptr<const ModuleBytes> bytes) {
        if (!sha256_ || !sha256_->Finish()) return bytes;
        auto known = std::make_shared<verifier::KnownImageDigest>();
        known->spans = spans_;
        known->sha256 = sha256State_.Bytes();
        if (known->sha256.empty()) return bytes;
        return std::make_shared<DigestedBytes>(std::move(bytes), std::move(known));
    }
    // The MD5 of `bytes`, followed or computed now.
    std::string Md5(verifier::ByteView bytes) {
        if (!md5_) return verifier::Md5Hex(bytes);
        return md5_->Finish() ? md5State_.Hex() : std::string();
    }

private:
    verifier::Md5Digest md5State_;
    verifier::Sha256Digest sha256State_;
    verifier::FileSpans spans_;
    // Declared after the states they feed: stopped before those go.
    std::optional<FollowingDigest> md5_;
    std::optional<FollowingDigest> sha256_;
};

// FailureReasons uses these words as reason texts too, so a change here shows in the reasons list
// as well as in the record fields.
const char* VerdictText(int32_t verdict) {
    switch (verdict) {
        case kTrustOk:
            return "trusted";
        case kTrustNoSignature:
            return "no signature";
        case kTrustFailed:
            return "not trusted";
        default:
            return "unknown";
    }
}

const char* DigestText(int32_t digest) {
    switch (digest) {
        case kDigestSha1:
            return "sha1";
        case kDigestSha256:
            return "sha256";
        default:
            return "other";
    }
}

// "name : value" lines, the colons of record fields and summary lines aligned.
void Line(const char* name, const std::string& value) {
    // The name column is 18 wide here and 16 after two spaces in Field, so both put the colon in
    // the same column. Change the two widths together. A longer name is not cut; it pushes its own
    // colon to the right.
    std::printf("%-18s : %s\n", name, value.c_str());
}

void Field(const char* name, const std::string& value) {
    std::printf("  %-22s : %s\n", name, value.c_str());
}

// Keeps the raw number beside its meaning, so a digest id outside the known ones still shows its
// value in front of the word other.
std::string Numbered(int32_t value, const char* meaning) {
    return std::to_string(value) + " (" + meaning + ")";
}

// GBK as UTF-8 for the terminal: a byte that does not convert shows as \xNN.
std::string GbkForDisplay(std::string_view gbk) {
    // Converts up to the first bad byte, escapes that byte and starts again behind it. The bytes
    // 41 FF 42 give A, then \xff, then B.
    std::string shown;
    while (!gbk.empty()) {
        std::size_t converted = 0;
        shown += platform::GbkToUtf8(gbk, &converted);
        gbk.remove_prefix(converted);
        // Without this stop, a text that converted to its end would have gbk[0] read from an empty
        // view.
        if (gbk.empty()) break;
        char escaped[8];
        // The cast matters where char is signed: 0xFF would otherwise be widened to a negative int
        // and print as ffffffff. The escape needs five bytes with its terminator.
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(gbk[0]));
        shown += escaped;
        // Dropping one byte here makes the loop advance even when nothing converted, so it ends
        // after at most one pass per input byte.
        gbk.remove_prefix(1);
    }
    return shown;
}

// Names come from the inspected file: GBK shown as UTF-8, and nothing in them
// may steer the terminal.
std::string ShownName(const std::string& gbk) { return DisplayText(GbkForDisplay(gbk)); }

// The index counts from 0 in the order of the records list, where the primary signature's record
// stands first.
const char* KindText(std::size_t index) { return index == 0 ? "primary" : "nested"; }

// Everything one inspection found, for either form of output.
struct Inspection {
    std::string file;
    std::string md5;
    std::size_t trustedCerts = 0;
    SignInfoList records;
    std::vector<ChainTop> chainTops;
    std::string expected;  // GBK bytes
    bool passed = false;
    std::vector<std::string> reasons;  // why it fails, in the check's order
    // The structured cause, shown whether the file passes or fails, while the list above is filled
    // just for a failure.
    TrustReason reason;
    std::vector<verifier::StoreFinding> storeFindings;
};

// The top of the signing chain of record `index`; null when none was walked.
const ChainTop* SigningTop(const std::vector<ChainTop>& tops, std::size_t index) {
    for (const ChainTop& top : tops) {
        if (top.part == "signature" && top.signature == static_cast<int>(index) + 1) return &top;
    }
    return nullptr;
}

std::string JsonStrings(const std::vector<std::string>& items) {
    std::string list = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : ", ") + JsonQuoted(DisplayText(items[i]));
    return list + "]";
}

// Without a record, the reason says why; only a file without any signature
// has "no signature found".
std::vector<std::string> FailureReasons(const SignInfoList& records, const std::string& expected,
                                        const TrustReason& reason) {
    if (records.empty()) {
        return {reason.id == "unsigned" ? std::string("no signature found") : reason.text};
    }
    // The two tests are independent, so one file can collect two reasons: a distrusted file from
    // another signer lists first its verdict and then the signer mismatch.
    std::vector<std::string> reasons;
    if (records.front().trustVerdict != kTrustOk)
        reasons.push_back(VerdictText(records.front().trustVerdict));
    if (!AnySignerMatches(records, expected))
        reasons.push_back("no signer name contains the expected signer");
    return reasons;
}

void PrintRecord(const SignInfo& record, const ChainTop* top, std::size_t index,
                 std::size_t count) {
    std::printf("signature %zu of %zu (%s)\n", index + 1, count, KindText(index));
    Field("signer name", ShownName(record.signerName));
    Field("signer serial", record.signerSerial);
    Field("signer expiry", record.signerExpiry);
    Field("issuer name", ShownName(record.issuerName));
    Field("issuer serial", record.issuerSerial);
    Field("issuer expiry", record.issuerExpiry);
    // The record's "root" fields are the issuer's issuer: the root on a
    // three-level chain, an intermediate on a longer one. The chain's top
    // follows them.
    Field("issuer's issuer name", ShownName(record.rootName));
    Field("issuer's issuer serial", record.rootSerial);
    Field("issuer's issuer expiry", record.rootExpiry);
    if (top != nullptr) {
        Field("chain top name", DisplayText(top->name));
        Field("chain top serial", top->serial);
        Field("chain top store", top->store);
    }
    Field("digest algorithm", Numbered(record.digestAlgorithm, DigestText(record.digestAlgorithm)));
    Field("time stamp", record.timeStamp);
    Field("trust verdict", Numbered(record.trustVerdict, VerdictText(record.trustVerdict)));
}

// Zero padding keeps small codes at eight digits: 5 becomes 0x00000005. That is ten characters and
// a terminator, within the 16 bytes.
std::string StatusHex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", status);
    return text;
}

// Counts from 1, unlike KindText, which counts from 0. PrintReason calls it for numbers above 0,
// as 0 would come out as nested.
const char* SignatureKind(int signature) { return signature == 1 ? "primary" : "nested"; }

// Leaves out facts the reason does not have, so the text form changes with the reason. JsonReason
// keeps such members and writes them as empty strings.
void OptionalLine(const char* name, const std::string& value) {
    if (!value.empty()) Line(name, DisplayText(value));
}

std::string FindingText(const verifier::StoreFinding& finding) {
    std::string text = std::string(finding.skipped ? "skipped " : "kept ") + finding.file;
    // An entry number above 0 is added to the text, so 3 gives (entry 3); at 0 the line names just
    // the file.
    if (finding.entry > 0) text += " (entry " + std::to_string(finding.entry) + ")";
    text += ": " + std::string(verifier::StoreFindingId(finding.kind));
    if (!finding.detail.empty()) text += " (" + finding.detail + ")";
    // The finished line is filtered in one go, which covers the file name and the detail together.
    return DisplayText(text);
}

void PrintReason(const TrustReason& reason) {
    Line("reason", reason.id);
    Line("reason text", reason.text);
    Line("advice", reason.advice);
    OptionalLine("certificate", reason.certificate);
    OptionalLine("thumbprint", reason.thumbprint);
    OptionalLine("missing issuer", reason.issuer);
    // Every root that ROOT lacks for a chain of the file, so that one run names them all.
    for (const std::string& root : reason.missingRoots) Line("missing root", DisplayText(root));
    OptionalLine("file concerned", reason.file);
    OptionalLine("store folder", reason.storeFolder);
    if (reason.signature > 0) {
        Line("in signature", std::to_string(reason.signature) + " (" +
                                 SignatureKind(reason.signature) + ", " + reason.part + ")");
    }
    OptionalLine("detail", reason.detail);
    if (reason.providerAsked) {
        Line("provider status",
             StatusHex(reason.providerStatus) + " (" + reason.providerStatusName + ")");
        Line("image digest", reason.digestAlgorithm + " " + reason.imageDigestComputed);
        Line("signed digest", reason.digestAlgorithm + " " + reason.imageDigestSigned);
    }
    Line("unread entries", std::to_string(reason.unreadTableEntries));
}

void PrintText(const Inspection& found) {
    Line("file", found.file);
    Line("md5", found.md5);
    Line("trusted certs", std::to_string(found.trustedCerts));
    for (std::size_t i = 0; i < found.records.size(); ++i)
        PrintRecord(found.records[i], SigningTop(found.chainTops, i), i, found.records.size());
    if (found.records.empty()) std::printf("no signature described\n");
    Line("expected signer", ShownName(found.expected));
    std::string reasons;
    for (const std::string& reason : found.reasons)
        reasons += (reasons.empty() ? "" : "; ") + reason;
    Line("check", found.passed ? "pass" : "fail (" + reasons + ")");
    PrintReason(found.reason);
    for (const verifier::StoreFinding& finding : found.storeFindings) {
        Line("store finding", FindingText(finding));
    }
}

// One "name": value member per line at the given indent; the caller adds commas.
std::string Member(const char* name, const std::string& jsonValue, const char* indent) {
    // The value is inserted as it stands, so the caller must quote strings with JsonQuoted and
    // hand over numbers, booleans, lists and objects as finished JSON.
    return std::string(indent) + JsonQuoted(name) + ": " + jsonValue;
}

std::string JsonRecord(const SignInfo& record, const ChainTop* top, std::size_t index) {
    const char* in = "      ";
    const std::vector<std::string> members = {
        Member("index", std::to_string(index + 1), in),
        Member("kind", JsonQuoted(KindText(index)), in),
        Member("signer_name", JsonQuoted(ShownName(record.signerName)), in),
        Member("signer_serial", JsonQuoted(record.signerSerial), in),
        Member("signer_expiry", JsonQuoted(record.signerExpiry), in),
        Member("issuer_name", JsonQuoted(ShownName(record.issuerName)), in),
        Member("issuer_serial", JsonQuoted(record.issuerSerial), in),
        Member("issuer_expiry", JsonQuoted(record.issuerExpiry), in),
        Member("issuer_issuer_name", JsonQuoted(ShownName(record.rootName)), in),
        Member("issuer_issuer_serial", JsonQuoted(record.rootSerial), in),
        Member("issuer_issuer_expiry", JsonQuoted(record.rootExpiry), in),
        Member("chain_top_name", JsonQuoted(top ? DisplayText(top->name) : ""), in),
        Member("chain_top_serial", JsonQuoted(top ? top->serial : ""), in),
        Member("chain_top_store", JsonQuoted(top ? top->store : ""), in),
        Member("digest_algorithm", std::to_string(record.digestAlgorithm), in),
        Member("digest_algorithm_name", JsonQuoted(DigestText(record.digestAlgorithm)), in),
        Member("time_stamp", JsonQuoted(record.timeStamp), in),
        Member("trust_verdict", std::to_string(record.trustVerdict), in),
        Member("trust_verdict_name", JsonQuoted(VerdictText(record.trustVerdict)), in),
    };
    std::string object = "    {\n";
    for (std::size_t i = 0; i < members.size(); ++i)
        object += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    return object + "    }";
}

// Items must be finished JSON values. PrintJson passes an empty indent for the records, because
// JsonRecord indents its own first line, and four spaces for the one-line items. The closing
// bracket is fixed at two spaces, so the layout fits lists that are direct members of the top
// object.
std::string JsonList(const std::vector<std::string>& items, const char* indent) {
    if (items.empty()) return "[]";
    std::string list = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        list += std::string(indent) + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return list + "  ]";
}

std::string JsonReason(const TrustReason& reason) {
    const char* in = "    ";
    const std::vector<std::string> members = {
        Member("id", JsonQuoted(reason.id), in),
        Member("text", JsonQuoted(reason.text), in),
        Member("advice", JsonQuoted(reason.advice), in),
        Member("certificate", JsonQuoted(DisplayText(reason.certificate)), in),
        Member("thumbprint", JsonQuoted(reason.thumbprint), in),
        Member("missing_issuer", JsonQuoted(DisplayText(reason.issuer)), in),
        Member("missing_roots", JsonStrings(reason.missingRoots), in),
        Member("file", JsonQuoted(DisplayText(reason.file)), in),
        Member("store_folder", JsonQuoted(DisplayText(reason.storeFolder)), in),
        Member("signature", std::to_string(reason.signature), in),
        Member("part", JsonQuoted(reason.part), in),
        Member("detail", JsonQuoted(DisplayText(reason.detail)), in),
        Member("provider_asked", reason.providerAsked ? "true" : "false", in),
        Member("provider_status", std::to_string(reason.providerStatus), in),
        Member("provider_status_hex", JsonQuoted(StatusHex(reason.providerStatus)), in),
        Member("provider_status_name", JsonQuoted(reason.providerStatusName), in),
        Member("digest_algorithm", JsonQuoted(reason.digestAlgorithm), in),
        Member("image_digest_computed", JsonQuoted(reason.imageDigestComputed), in),
        Member("image_digest_signed", JsonQuoted(reason.imageDigestSigned), in),
        Member("unread_table_entries", std::to_string(reason.unreadTableEntries), in),
    };
    std::string object = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i)
        object += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    return object + "  }";
}

std::string JsonFinding(const verifier::StoreFinding& finding) {
    // The first piece is made a std::string so that the chain joins text; two bare literals cannot
    // be added.
    return std::string("{") + "\"id\": " + JsonQuoted(verifier::StoreFindingId(finding.kind)) +
           ", \"store\": " + JsonQuoted(finding.store) +
           ", \"folder\": " + JsonQuoted(DisplayText(finding.folder)) +
           ", \"file\": " + JsonQuoted(DisplayText(finding.file)) +
           ", \"entry\": " + std::to_string(finding.entry) +
           ", \"detail\": " + JsonQuoted(DisplayText(finding.detail)) +
           ", \"skipped\": " + (finding.skipped ? "true" : "false") + "}";
}

void PrintJson(const Inspection& found) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < found.records.size(); ++i)
        records.push_back(JsonRecord(found.records[i], SigningTop(found.chainTops, i), i));
    std::vector<std::string> reasons;
    for (const std::string& reason : found.reasons) reasons.push_back(JsonQuoted(reason));
    std::vector<std::string> findings;
    for (const verifier::StoreFinding& finding : found.storeFindings)
        findings.push_back(JsonFinding(finding));
    const char* in = "  ";
    const std::vector<std::string> members = {
        Member("file", JsonQuoted(DisplayText(found.file)), in),
        Member("md5", JsonQuoted(found.md5), in),
        Member("trusted_certs", std::to_string(found.trustedCerts), in),
        Member("signatures", JsonList(records, ""), in),
        Member("expected_signer", JsonQuoted(ShownName(found.expected)), in),
        Member("check", JsonQuoted(found.passed ? "pass" : "fail"), in),
        Member("reasons", JsonList(reasons, "    "), in),
        Member("reason", JsonReason(found.reason), in),
        Member("store_findings", JsonList(findings, "    "), in),
    };
    std::string object = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i)
        object += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    std::fputs((object + "}\n").c_str(), stdout);
}

int Inspect(const Options& options) {
    Inspection found;
    found.file = options.file;
    DigestFollower digests;
    // Judged before it is read, and read so that a file cut short meanwhile
    // ends here with its cause, never with a signal.
    ModuleReadFailure failure;
    std::shared_ptr<const ModuleBytes> bytes = ReadModuleBytes(options.file, &failure, &digests);
    if (!bytes) {
        tools::PrintError(kProgram,
                          "cannot read " + options.file + ": " + ModuleReadFailureText(failure));
        return kExitUsage;
    }
    // The digest that the report would name the file by, from the same bytes.
    bytes = digests.WithImageDigest(std::move(bytes));
    ModuleInspection inspection = InspectModuleBytes(options.file, bytes, kCountTrustedCerts);
    found.md5 = digests.Md5(bytes->View());
    found.expected = ExpectedSignerBytes(options);
    found.reason = DecisionReason(inspection, found.expected);
    found.trustedCerts = inspection.trustedCerts;
    found.records = std::move(inspection.records);
    found.chainTops = std::move(inspection.chainTops);
    found.storeFindings = std::move(inspection.storeFindings);
    found.passed = SignaturesPass(found.records, found.expected);
    if (!found.passed) {
        found.reasons = FailureReasons(found.records, found.expected, inspection.reason);
    }

    if (options.json)
        PrintJson(found);
    else
        PrintText(found);
    return found.passed ? kExitPass : kExitFail;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing here prints the crypto library's error texts: not loading them
    // is a good part of this program's start-up.
    verifier::StartCryptoWithoutErrorTexts();
    Options options;
    std::string why;
    const int done =
        tools::FinishParse(ParseOptions(argc, argv, &options, &why), kProgram, UsageText(), why);
    if (done >= 0) return done;
    return Inspect(options);
}
