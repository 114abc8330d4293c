/*
 * Parses just enough of a PE image to find its Authenticode signature and the byte ranges the
 * Authenticode digest covers. Loading goes through Parse, which rejects bytes whose headers do not
 * hold together and then walks the certificate table. A bad table does not reject the image; it is
 * recorded in tableState_. The offsets found by ParseHeaders drive both the table walk and
 * DigestedSpans, so the headers must be parsed first. DigestedSpansOf gets the same ranges from
 * the start of a file and its size alone.
 */
#include "verifier/PeImage.h"

#include <fstream>
#include <limits>
#include <utility>

namespace verifier {
namespace {

constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kNewHeaderPointer = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
// Offset within the optional header, the same for PE32 and PE32+.
constexpr std::size_t kChecksumField = 64;
constexpr std::size_t kDirectoryEntrySize = 8;
// Index of the certificate table in the data directory. Unlike the other entries, this one holds a
// file offset and not a virtual address.
constexpr uint32_t kSecurityDirectory = 4;
constexpr std::size_t kWinCertificateHeader = 8;
constexpr uint16_t kWinCertTypePkcsSignedData = 2;

// Little-endian and free of alignment needs. Neither reader checks bounds, so callers must have
// shown that the bytes exist.
uint16_t Read16(ByteView bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes.data[at] | bytes.data[at + 1] << 8);
}

uint32_t Read32(ByteView bytes, std::size_t at) {
    // Each byte is widened before shifting; a byte of 0x80 or more moved up by 24 bits would not
    // fit a signed int.
    return static_cast<uint32_t>(bytes.data[at]) | static_cast<uint32_t>(bytes.data[at + 1]) << 8 |
           static_cast<uint32_t>(bytes.data[at + 2]) << 16 |
           static_cast<uint32_t>(bytes.data[at + 3]) << 24;
}

}  // namespace

std::optional<PeImage> PeImage::Load(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
    if (!bytes) return std::nullopt;
    return FromBytes(std::move(*bytes));
}

std::optional<std::vector<uint8_t>> PeImage::ReadFile(const std::string& path) {
    // Opened at the end so that tellg gives the size, which is checked before any memory is
    // reserved.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    // A file that yields fewer bytes than its measured size fails as a whole.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

std::optional<PeImage> PeImage::FromBytes(std::vector<uint8_t> bytes) {
    PeImage image;
    // Held through a shared pointer so that bytes_, which points into the vector, stays valid when
    // the image is moved or copied.
    image.owned_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    image.bytes_ = ByteView(*image.owned_);
    return Parse(std::move(image));
}

// Takes no ownership: the caller's bytes must outlive the image and its copies.
std::optional<PeImage> PeImage::View(ByteView bytes) {
    PeImage image;
    image.bytes_ = bytes;
    return Parse(std::move(image));
}

std::optional<PeImage> PeImage::Parse(PeImage image) {
    // PE file offsets are 32-bit: nothing larger is an image.
    if (image.bytes_.size > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (!image.ParseHeaders()) return std::nullopt;
    image.ParseCertificateTable();
    return image;
}

bool PeImage::ParseHeaders() {
    const std::size_t size = bytes_.size;
    const uint8_t* bytes = bytes_.data;
    if (size < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    const std::size_t peHeader = Read32(bytes_, kNewHeaderPointer);
    // Compared before adding: with a 32-bit size_t a pointer near 4 GiB wraps.
    if (peHeader > size || size - peHeader < 4 + kCoffHeaderSize + 2) return false;
    // With the PE header at 128, the optional header starts at 128 + 4 + 20 = 152.
    const std::size_t optional = peHeader + 4 + kCoffHeaderSize;
    if (bytes[peHeader] != 'P' || bytes[peHeader + 1] != 'E' || bytes[peHeader + 2] != 0 ||
        bytes[peHeader + 3] != 0) {
        return false;
    }
    // The field 16 bytes into the COFF header gives the optional header's size. Later checks use
    // this end and not the file's, so section data is not taken for directory entries.
    const std::size_t optionalEnd = optional + Read16(bytes_, peHeader + 4 + 16);
    if (optionalEnd > size) return false;

    const uint16_t magic = Read16(bytes_, optional);
    std::size_t countField = 0;
    if (magic == kMagicPe32) {
        // PE32+ has wider address and size fields, which moves the directory count from 92 to 108.
        countField = optional + 92;
    } else if (magic == kMagicPe32Plus) {
        countField = optional + 108;
    } else {
        return false;
    }
    // Passing this also proves that the checksum field is inside the header, as it lies before the
    // count.
    if (countField + 4 > optionalEnd) return false;
    checksumOffset_ = optional + kChecksumField;
    const std::size_t directory = countField + 4;
    // For a PE32+ optional header at 152, the count is at 260, the directory at 264 and the
    // certificate-table entry at 264 + 4 * 8 = 296.
    tableEntryOffset_ = directory + kSecurityDirectory * kDirectoryEntrySize;
    // An image whose data directory stops before the certificate-table entry
    // cannot carry a signature, but it is still an image.
    if (Read32(bytes_, countField) <= kSecurityDirectory ||
        tableEntryOffset_ + kDirectoryEntrySize > optionalEnd) {
        // Zero stands for "no entry". It cannot be a real position, as the entry lies at least 128
        // bytes into the optional header.
        tableEntryOffset_ = 0;
    }
    return true;
}

void PeImage::ParseCertificateTable() {
    if (tableEntryOffset_ == 0) return;
    const std::size_t offset = Read32(bytes_, tableEntryOffset_);
    const std::size_t size = Read32(bytes_, tableEntryOffset_ + 4);
    if (offset == 0 && size == 0) return;
    // The table must lie in the file, after the headers that point to it.
    if (offset < tableEntryOffset_ + kDirectoryEntrySize || size > bytes_.size ||
        offset > bytes_.size - size) {
        tableState_ = CertificateTable::Malformed;
        return;
    }
    // Recorded before the entries are walked, so a table with a broken entry is still left out of
    // the digested ranges.
    tableOffset_ = offset;
    tableSize_ = size;
    tableState_ = CertificateTable::Present;

    // WIN_CERTIFICATE entries: length (header included), revision, type; each
    // starts on an 8-byte boundary.
    std::size_t at = offset;
    const std::size_t end = offset + size;
    // `at` does not pass `end`, so the unsigned difference cannot wrap.
    while (end - at >= kWinCertificateHeader) {
        const std::size_t length = Read32(bytes_, at);
        if (length < kWinCertificateHeader || length > end - at) {
            tableState_ = CertificateTable::Malformed;
            return;
        }
        // Rounds up to the next multiple of 8: a length of 1001 gives 1008, and 1008 stays as it
        // is.
        const std::size_t next = (length + 7) & ~static_cast<std::size_t>(7);
        // The type follows a 4-byte length and a 2-byte revision. The first entry of this type
        // supplies the signature; entries of other types before it are stepped over.
        if (Read16(bytes_, at + 6) == kWinCertTypePkcsSignedData) {
            signatureOffset_ = at + kWinCertificateHeader;
            signatureSize_ = length - kWinCertificateHeader;
            if (next < end - at) CountUnreadEntries(at + next, end);
            return;
        }
        // The last entry may lack its padding, so `next` can reach beyond the table; stopping here
        // keeps `at` within it.
        if (next >= end - at) return;
        at += next;
    }
}

// The entries after the one read, as far as their lengths hold together.
void PeImage::CountUnreadEntries(std::size_t at, std::size_t end) {
    while (end - at >= kWinCertificateHeader) {
        const std::size_t length = Read32(bytes_, at);
        // A bad length ends the count without marking the table malformed, because the signature
        // has already been found.
        if (length < kWinCertificateHeader || length > end - at) return;
        ++unreadEntries_;
        const std::size_t next = (length + 7) & ~static_cast<std::size_t>(7);
        if (next >= end - at) return;
        at += next;
    }
}

// Leaves out the parts that signing changes: the checksum, the certificate-table entry and the
// table itself. With the checksum at 216, the entry at 296 and a table filling the last 1000 bytes
// of a 6000-byte file, the spans are 0 to 216, 220 to 296 and 304 to 5000.
FileSpans PeImage::DigestedSpans() const {
    const std::size_t end = bytes_.size;
    // Without an entry the second range becomes empty, and the third runs on from the end of the
    // checksum.
    const std::size_t skipEntry = tableEntryOffset_ == 0 ? checksumOffset_ + 4 : tableEntryOffset_;
    const std::size_t afterEntry =
        tableEntryOffset_ == 0 ? skipEntry : tableEntryOffset_ + kDirectoryEntrySize;
    const std::size_t tableStart = tableSize_ == 0 ? end : tableOffset_;
    const std::size_t tableEnd = tableSize_ == 0 ? end : tableOffset_ + tableSize_;
    const std::pair<std::size_t, std::size_t> bounds[] = {{0, checksumOffset_},
                                                          {checksumOffset_ + 4, skipEntry},
                                                          {afterEntry, tableStart},
                                                          {tableEnd, end}};
    FileSpans spans;
    for (const auto& [from, to] : bounds) {
        // Drops empty ranges, such as the one after a table that ends the file.
        if (to > from) spans.emplace_back(from, to - from);
    }
    return spans;
}

std::vector<ByteView> PeImage::DigestedRanges() const {
    std::vector<ByteView> ranges;
    for (const auto& [offset, size] : DigestedSpans()) ranges.push_back(bytes_.Sub(offset, size));
    return ranges;
}

std::optional<FileSpans> PeImage::DigestedSpansOf(ByteView head, std::size_t fileSize) {
    // The headers judged within `head` alone: where they fit, they read as
    // they would in the whole file.
    PeImage image;
    image.bytes_ = head;
    // Gives nullopt when `head` is too short to hold the headers, as well as when they are not
    // those of an image.
    if (head.size > fileSize || !image.ParseHeaders()) return std::nullopt;
    if (image.tableEntryOffset_ != 0) {
        const std::size_t offset = Read32(head, image.tableEntryOffset_);
        const std::size_t size = Read32(head, image.tableEntryOffset_ + 4);
        if (offset != 0 || size != 0) {
            // The bounds are those of the whole file, since the table usually lies beyond `head`.
            // Its entries are therefore not walked, and an impossible position gives nullopt,
            // where Parse would keep the image and mark its table malformed.
            if (offset < image.tableEntryOffset_ + kDirectoryEntrySize || size > fileSize ||
                offset > fileSize - size) {
                return std::nullopt;
            }
            image.tableOffset_ = offset;
            image.tableSize_ = size;
        }
    }
    // This view claims more bytes than `head` holds. DigestedSpans uses only its size; reading
    // through it past `head` would leave the buffer.
    image.bytes_ = ByteView(head.data, fileSize);
    return image.DigestedSpans();
}

}  // namespace verifier
