#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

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

    CertificateTable TableState() const { return tableState_; }
    // The first PKCS #7 signed-data entry of the certificate table; empty when none.
    ByteView SignatureBlob() const {
        return ByteView(bytes_).Sub(signatureOffset_, signatureSize_);
    }
    // What the Authenticode digest of the image covers, in file order: every
    // byte except the checksum field, the certificate-table directory entry and
    // the certificate table.
    std::vector<ByteView> DigestedRanges() const;

private:
    explicit PeImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ParseHeaders();
    void ParseCertificateTable();

    std::vector<uint8_t> bytes_;
    std::size_t checksumOffset_ = 0;
    std::size_t tableEntryOffset_ = 0;
    std::size_t tableOffset_ = 0;
    std::size_t tableSize_ = 0;
    CertificateTable tableState_ = CertificateTable::None;
    std::size_t signatureOffset_ = 0;
    std::size_t signatureSize_ = 0;
};

}  // namespace verifier
