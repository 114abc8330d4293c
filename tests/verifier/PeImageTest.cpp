/*
 * Checks how PeImage reads an Authenticode-signed DLL: the digest over the image, the state of its
 * certificate table and the signature taken from that table. Each test starts from fixture DLLs,
 * some patch a copy of the bytes, and PeImage::Load or PeImage::FromBytes turns the result into an
 * image to query. Input that is no image gives an empty optional, while a damaged certificate
 * table still gives an image, in state Malformed. The patches use fixed header offsets, so they
 * fit only fixtures with that layout.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/trust/SignerInfoBuilder.h"
#include "tests/trust/ToolReports.h"
#include "tests/trust/TrustFixture.h"
#include "verifier/PeImage.h"
#include "verifier/detail/PeImageImpl.h"

namespace {

using trust_fixture::Bytes;
using verifier::AuthenticodeDigest;
using verifier::PeImage;

// Has to give uppercase digits, high nibble first (0xAB becomes "AB"), because the result is
// compared as text with what osslsigncode prints.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0xF]);
    }
    return out;
}

PeImage Load(const std::string& name) {
    std::optional<PeImage> image = PeImage::Load(trust_fixture::ModuleFile(name));
    // The exception fails the running test and names the file, so callers can use the image
    // without looking at an optional.
    if (!image) throw std::runtime_error(name + " is not an image");
    return std::move(*image);
}

// Stores the low byte first, as PE fields are laid out: 0x01020304 becomes 04 03 02 01. The index
// isn't checked, so at + 3 has to lie inside the buffer.
void Put32(Bytes* bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The fixture DLLs are PE32 with their headers at 0x40.
constexpr std::size_t kTableEntry = 0x40 + 24 + 96 + 4 * 8;

TEST(PeImageTest, AuthenticodeDigestAgreesWithOsslsigncode) {
    struct Case {
        const char* file;
        // Has to be the algorithm of the file's own signature: osslsigncode takes its algorithm
        // from there, and the two digests are compared digit for digit.
        const EVP_MD* md;
    };
    const Case cases[] = {{"sha1.dll", EVP_sha1()},
                          {"sha256.dll", EVP_sha256()},
                          {"sha384.dll", EVP_sha384()},
                          {"big.dll", EVP_sha256()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const trust_fixture::CommandResult run = trust_fixture::RunCommand(
            "osslsigncode verify -in '" + trust_fixture::ModuleFile(c.file) + "'");
        const std::string label = "Calculated message digest : ";
        const size_t at = run.output.find(label);
        ASSERT_NE(at, std::string::npos) << run.output;
        const size_t start = at + label.size();
        // The digest runs up to the first character that is no uppercase hex digit. If the output
        // ended right after it, npos - start would still exceed what is left, and substr would
        // stop at the end.
        const std::string digest = run.output.substr(
            start, run.output.find_first_not_of("0123456789ABCDEF", start) - start);
        EXPECT_EQ(Hex(AuthenticodeDigest(Load(c.file), c.md)), digest);
    }
}

TEST(PeImageTest, DigestSkipsOnlyChecksumEntryAndTable) {
    const Bytes signedImage = trust_fixture::ReadBytes(trust_fixture::ModuleFile("sha256.dll"));
    const PeImage original = *PeImage::FromBytes(signedImage);
    const std::vector<uint8_t> digest = AuthenticodeDigest(original, EVP_sha256());

    // Inverts one byte in a fresh copy, so the flips don't add up. An offset past the end leaves
    // the copy unchanged, which would make an EXPECT_NE below fail rather than pass unnoticed.
    const auto flipped = [&signedImage](size_t at) {
        Bytes copy = signedImage;
        if (at < copy.size()) copy[at] ^= 0xFF;
        return copy;
    };
    // the checksum field
    EXPECT_EQ(AuthenticodeDigest(*PeImage::FromBytes(flipped(0x40 + 24 + 64)), EVP_sha256()),
              digest);
    // padding inside the certificate table
    EXPECT_EQ(
        AuthenticodeDigest(*PeImage::FromBytes(flipped(signedImage.size() - 1)), EVP_sha256()),
        digest);
    // An ordinary content byte has to change the digest; without this check, a digest that ignored
    // its input would pass the two comparisons above.
    EXPECT_NE(AuthenticodeDigest(*PeImage::FromBytes(flipped(0x300)), EVP_sha256()), digest);
    // the field just before the checksum
    Bytes header = flipped(0x40 + 24 + 60);
    // The flipped byte is at 60 in the optional header, the low byte of SizeOfHeaders, which ends
    // where the checksum begins at 64. It guards against a skipped range that starts too early.
    EXPECT_NE(AuthenticodeDigest(*PeImage::FromBytes(header), EVP_sha256()), digest);
}

TEST(PeImageTest, UnsignedImageHasNoTable) {
    const PeImage image = Load("unsigned.dll");
    EXPECT_EQ(image.TableState(), PeImage::CertificateTable::None);
    EXPECT_TRUE(image.SignatureBlob().empty());
    // The signed file is the counterpart: a reader that reported None for every image would fail
    // here.
    EXPECT_EQ(Load("sha256.dll").TableState(), PeImage::CertificateTable::Present);
    EXPECT_FALSE(Load("sha256.dll").SignatureBlob().empty());
}

TEST(PeImageTest, RejectsWhatIsNotAnImage) {
    const Bytes good = trust_fixture::ReadBytes(trust_fixture::ModuleFile("unsigned.dll"));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    auto changed = [&good](std::size_t at, uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto pointing = [&good](uint32_t peHeader) {
        Bytes bytes = good;
        Put32(&bytes, 0x3C, peHeader);
        return bytes;
    };
    // The edges, in numbers: 0x3F bytes is one short of the 0x40-byte DOS header. Changing the low
    // magic byte turns 0x010B into 0x010C, neither PE32 nor PE32+. An offset of 0xFFFFFFF0 plus
    // the 24 bytes before the optional header wraps to 8 in 32 bits, so a bounds check in that
    // width would accept it. size - 4 leaves room for four signature bytes and nothing after them.
    // The last case stops 40 bytes into the optional header, before the data directories at 96.
    const Case cases[] = {
        {"empty", {}},
        {"too short", Bytes(good.begin(), good.begin() + 0x3F)},
        {"no MZ", changed(0, 'X')},
        {"no PE signature", changed(0x40, 'X')},
        {"unknown optional header magic", changed(0x40 + 24, 0x0C)},
        {"PE header past the end", pointing(0xFFFFFFF0)},
        {"PE header at the very end", pointing(static_cast<uint32_t>(good.size() - 4))},
        {"headers cut short", Bytes(good.begin(), good.begin() + 0x40 + 24 + 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PeImage::FromBytes(c.bytes).has_value());
    }
}

TEST(PeImageTest, MalformedCertificateTables) {
    const Bytes signedImage = trust_fixture::ReadBytes(trust_fixture::ModuleFile("sha256.dll"));
    auto withEntry = [&signedImage](uint32_t offset, uint32_t size) {
        Bytes bytes = signedImage;
        // The directory entry is a file offset followed by a size, four bytes each. Only these
        // fields change; the certificate data and the file length stay as they were.
        Put32(&bytes, kTableEntry, offset);
        Put32(&bytes, kTableEntry + 4, size);
        return bytes;
    };
    // Reads just the low two bytes of the offset, so the fixture's table has to start below
    // 0x10000.
    const uint32_t table = static_cast<uint32_t>(signedImage[kTableEntry]) |
                           static_cast<uint32_t>(signedImage[kTableEntry + 1]) << 8;
    const uint32_t fileSize = static_cast<uint32_t>(signedImage.size());
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes shortEntry = signedImage;
    Put32(&shortEntry, table, 4);  // WIN_CERTIFICATE length below its own header
    Bytes longEntry = signedImage;
    Put32(&longEntry, table, fileSize);
    // The first size is the whole file, so any table offset above 0 runs past the end. In the
    // second, table + 0xFFFFFFF0 wraps in 32 bits to table - 16, which looks like a valid end. The
    // third range, 0x10 to 0x30, lies in the DOS header.
    const Case cases[] = {
        {"table past the end", withEntry(table, fileSize)},
        {"size wraps around", withEntry(table, 0xFFFFFFF0)},
        {"table inside the headers", withEntry(0x10, 0x20)},
        {"entry length below its header", shortEntry},
        {"entry length past the table", longEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PeImage> image = PeImage::FromBytes(c.bytes);
        // A bad table doesn't make the file unreadable: the image loads, and the state sets it
        // apart from an unsigned file, which gives None.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->TableState(), PeImage::CertificateTable::Malformed);
        EXPECT_TRUE(image->SignatureBlob().empty());
    }
}

TEST(PeImageTest, SignatureIsTheFirstPkcs7Entry) {
    const Bytes signedImage = trust_fixture::ReadBytes(trust_fixture::ModuleFile("sha256.dll"));
    const Bytes signature = trust_fixture::ExtractSignature(signedImage);
    // Another kind of entry (an X.509 certificate, type 1) before the signature.
    Bytes other(16, 0xEE);
    // The entry's length counts its 8-byte header, so 16 covers the whole buffer. Being a multiple
    // of 8, it also keeps the next entry on the 8-byte boundary the format asks for.
    Put32(&other, 0, 16);
    other[4] = 0x00;
    other[5] = 0x02;
    other[6] = 0x01;
    other[7] = 0x00;
    Bytes withOther = trust_fixture::ReplaceSignature(signedImage, signature);
    const uint32_t table = static_cast<uint32_t>(withOther[kTableEntry]) |
                           static_cast<uint32_t>(withOther[kTableEntry + 1]) << 8;
    withOther.insert(withOther.begin() + table, other.begin(), other.end());
    // Has to follow the insert, since the new size is taken from the grown file: the table runs
    // from its offset to the end, 16 bytes longer than before.
    Put32(&withOther, kTableEntry + 4, static_cast<uint32_t>(withOther.size() - table));

    std::optional<PeImage> image = PeImage::FromBytes(withOther);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->TableState(), PeImage::CertificateTable::Present);
    const verifier::ByteView blob = image->SignatureBlob();
    // Has to be fatal, as std::equal would otherwise read past a shorter blob. A longer blob is
    // accepted, and only its leading bytes are compared.
    ASSERT_GE(blob.size, signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), blob.data));
}

}  // namespace
