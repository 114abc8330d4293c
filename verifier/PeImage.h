#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

// (offset, size) pairs of a file.
using FileSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// An image's SHA-256 Authenticode digest computed while the file was read:
// it stands for the digest only where it covers exactly the image's
// DigestedSpans() (the same bytes, in the same order).
struct KnownImageDigest {
    FileSpans spans;
    std::vector<uint8_t> sha256;
};

// A PE module file held in memory, with the parts that Authenticode cares about:
// the checksum field, the certificate-table directory entry and the table itself.
class PeImage {
public:
    enum class CertificateTable { None, Present, Malformed };

    // The whole file; nullopt when it cannot be read or exceeds the 32-bit
    // offsets of the PE format.
    static std::optional<std::vector<uint8_t>> ReadFile(const std::string& path);
    // Reads and parses the file; nullopt when it cannot be read or is not a PE image.
    static std::optional<PeImage> Load(const std::string& path);
    // Parses bytes already in memory; nullopt when they are not a PE image.
    static std::optional<PeImage> FromBytes(std::vector<uint8_t> bytes);
    // The same over bytes that the caller keeps alive as long as the image:
    // nothing is copied.
    static std::optional<PeImage> View(ByteView bytes);

    CertificateTable TableState() const { return tableState_; }
    // The first PKCS #7 signed-data entry of the certificate table; empty when none.
    ByteView SignatureBlob() const { return bytes_.Sub(signatureOffset_, signatureSize_); }
    // How many certificate-table entries follow the one read (none of them is
    // looked at).
    uint32_t UnreadTableEntries() const { return unreadEntries_; }
    ByteView Bytes() const { return bytes_; }
    // What the Authenticode digest of the image covers, in file order: every
    // byte except the checksum field, the certificate-table directory entry and
    // the certificate table.
    std::vector<ByteView> DigestedRanges() const;
    // The same as spans of the file.
    FileSpans DigestedSpans() const;
    // The spans of an image of `fileSize` bytes told from its first bytes
    // alone, before the rest is read; nullopt unless `head` holds its headers
    // and their certificate-table entry points into the file.
    static std::optional<FileSpans> DigestedSpansOf(ByteView head, std::size_t fileSize);

    // A digest computed beside the read, for the Authenticode digest to use.
    void Know(std::shared_ptr<const KnownImageDigest> known) { known_ = std::move(known); }
    const KnownImageDigest* Known() const { return known_.get(); }

private:
    PeImage() = default;
    static std::optional<PeImage> Parse(PeImage image);
    bool ParseHeaders();
    void ParseCertificateTable();
    void CountUnreadEntries(std::size_t at, std::size_t end);

    // Bytes read by Load or given to FromBytes, shared by copies; empty for a view.
    std::shared_ptr<const std::vector<uint8_t>> owned_;
    ByteView bytes_;
    uint32_t unreadEntries_ = 0;
    std::size_t checksumOffset_ = 0;
    std::size_t tableEntryOffset_ = 0;
    std::size_t tableOffset_ = 0;
    std::size_t tableSize_ = 0;
    CertificateTable tableState_ = CertificateTable::None;
    std::size_t signatureOffset_ = 0;
    std::size_t signatureSize_ = 0;
    std::shared_ptr<const KnownImageDigest> known_;
};

}  // namespace verifier
