/*
 * Turns DER or PEM bytes into certificates and answers questions about their fields. A certificate
 * made from bytes keeps its DER and a layout of views into it, found by walking the encoding;
 * OpenSSL decodes the X509 or a single field on first use, and the result is cached in the impl.
 * One made from an X509 has an empty DER and reads its fields from that object, which is why the
 * accessors branch on an empty DER. Files pass type and size checks, then one attempt as
 * whole-file DER, then a loop over PEM blocks that records findings beside the certificates it
 * could read.
 */
#include "verifier/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/RegularFile.h"
#include "platform/TextConvert.h"
#include "verifier/detail/Asn1TimeImpl.h"
#include "verifier/detail/CertificateImpl.h"

namespace verifier {
namespace {

struct AuthorityKeyIdDeleter {
    void operator()(AUTHORITY_KEYID* id) const { AUTHORITY_KEYID_free(id); }
};
struct OctetStringDeleter {
    void operator()(ASN1_OCTET_STRING* text) const { ASN1_OCTET_STRING_free(text); }
};

std::vector<uint8_t> StringBytes(const ASN1_STRING* text) {
    const uint8_t* data = ASN1_STRING_get0_data(text);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(text));
}

// Prefers the common name, then the organizational unit, then the organization, and takes the
// first entry of that kind. A name of O then OU without a CN gives 1, the index of the OU. Without
// these kinds it falls back to entry 0, and a name with no entries gives -1.
int FirstIndexOf(const X509_NAME* name) {
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
        int index = X509_NAME_get_index_by_NID(name, nid, -1);
        if (index >= 0) return index;
    }
    return X509_NAME_entry_count(name) > 0 ? 0 : -1;
}

std::optional<std::u16string> DisplayName(const X509_NAME* name) {
    OpenSslErrorScope errors;
    // No name at all is nullopt, while a name without entries is an empty string, so callers can
    // tell the two apart.
    if (name == nullptr) return std::nullopt;
    const int index = FirstIndexOf(name);
    if (index < 0) return std::u16string();
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    OpenSslBytes owned(utf8);
    return platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8), length));
}

// One DER element: its tag byte, its content, and the whole of it.
struct Element {
    // The identifier byte as encoded, class and constructed bits included: 0x30 for a SEQUENCE,
    // 0xA3 for the context tag [3].
    int tagByte = 0;
    // Both views point into the buffer being read and are valid only as long as it is.
    ByteView content;
    ByteView whole;
};

// Reads the definite-length element at *cursor (before `end`) and moves past it.
bool ReadElement(const uint8_t** cursor, const uint8_t* end, Element* element) {
    if (*cursor >= end) return false;
    const unsigned char* at = *cursor;
    long length = 0;
    int tag = 0;
    int objectClass = 0;
    // The call moves `at` past the header and also sets 0x80 when the length runs beyond the space
    // left, so the sums below stay inside the buffer. A tag of 31 or more needs further identifier
    // bytes, which tagByte alone could not tell apart. For 30 03 02 01 05 the content is the last
    // three bytes and the whole is all five.
    const int kind = ASN1_get_object(&at, &length, &tag, &objectClass, end - *cursor);
    // 0x80: malformed; 0x21: indefinite length, which DER has not.
    if ((kind & 0x80) != 0 || kind == 0x21 || tag >= 31) return false;
    element->tagByte = **cursor;
    element->content = ByteView(at, static_cast<std::size_t>(length));
    element->whole = ByteView(*cursor, static_cast<std::size_t>(at + length - *cursor));
    *cursor = at + length;
    return true;
}

bool ReadTagged(const uint8_t** cursor, const uint8_t* end, int tagByte, Element* element) {
    // Reading through a copy leaves *cursor in place on a mismatch, so an optional element can be
    // tried and the next one read from the same spot. *element may be overwritten even then.
    const uint8_t* at = *cursor;
    if (!ReadElement(&at, end, element) || element->tagByte != tagByte) return false;
    *cursor = at;
    return true;
}

// Both are primitive universal types, so the identifier byte equals the tag number.
bool IsTime(int tagByte) { return tagByte == V_ASN1_UTCTIME || tagByte == V_ASN1_GENERALIZEDTIME; }

constexpr int kSequence = 0x30;
constexpr int kExplicit0 = 0xA0;
constexpr int kExplicit3 = 0xA3;

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature BIT STRING }:
// the fields of tbsCertificate that the records name, found by walking it.
bool WalkCertificate(ByteView der, CertificateLayout* layout) {
    const uint8_t* cursor = der.data;
    const uint8_t* end = der.data + der.size;
    Element outer, tbs, algorithm, signature;
    // The outer SEQUENCE must fill the input exactly; bytes after it make the walk fail.
    // FirstCertificateIn cuts its input to one element for this reason.
    if (!ReadTagged(&cursor, end, kSequence, &outer) || cursor != end) return false;
    cursor = outer.content.data;
    end = outer.content.data + outer.content.size;
    if (!ReadTagged(&cursor, end, kSequence, &tbs) ||
        !ReadTagged(&cursor, end, kSequence, &algorithm) ||
        !ReadTagged(&cursor, end, V_ASN1_BIT_STRING, &signature) || cursor != end) {
        return false;
    }
    cursor = tbs.content.data;
    end = tbs.content.data + tbs.content.size;
    Element version, serial, tbsAlgorithm, issuer, validity, subject, key, notBefore, notAfter;
    // The version is optional, so the result is ignored: when it is absent the cursor still stands
    // on the serial number.
    ReadTagged(&cursor, end, kExplicit0, &version);
    if (!ReadTagged(&cursor, end, V_ASN1_INTEGER, &serial) ||
        !ReadTagged(&cursor, end, kSequence, &tbsAlgorithm) ||
        !ReadTagged(&cursor, end, kSequence, &issuer) ||
        !ReadTagged(&cursor, end, kSequence, &validity) ||
        !ReadTagged(&cursor, end, kSequence, &subject) ||
        !ReadTagged(&cursor, end, kSequence, &key)) {
        return false;
    }
    const uint8_t* times = validity.content.data;
    const uint8_t* timesEnd = times + validity.content.size;
    // The validity must hold two times and nothing more; each may be of either time type.
    if (!ReadElement(&times, timesEnd, &notBefore) || !IsTime(notBefore.tagByte) ||
        !ReadElement(&times, timesEnd, &notAfter) || !IsTime(notAfter.tagByte) ||
        times != timesEnd) {
        return false;
    }
    // The views keep tag and length because the d2i functions that later decode them expect the
    // whole element.
    layout->serial = serial.whole;
    layout->issuer = issuer.whole;
    layout->notAfter = notAfter.whole;
    layout->subject = subject.whole;
    // issuerUniqueID [1], subjectUniqueID [2], then extensions [3].
    Element optional;
    while (cursor < end) {
        if (!ReadElement(&cursor, end, &optional)) return false;
        // Other elements here are stepped over. Without a [3] element layout->extensions is left
        // untouched.
        if (optional.tagByte != kExplicit3) continue;
        const uint8_t* inner = optional.content.data;
        Element extensions;
        if (!ReadTagged(&inner, inner + optional.content.size, kSequence, &extensions)) {
            return false;
        }
        layout->extensions = extensions.whole;
    }
    return true;
}

template <typename T>
T* Decode(T* (*d2i)(T**, const unsigned char**, long), ByteView der) {
    // An empty view stands for a field the walk did not find and decodes to null, without a call
    // to OpenSSL.
    if (der.empty()) return nullptr;
    OpenSslErrorScope errors;
    // d2i advances the pointer it is given, so it gets a local one. The object it returns belongs
    // to the caller.
    const unsigned char* cursor = der.data;
    return d2i(nullptr, &cursor, static_cast<long>(der.size));
}

const CertificateImpl& ImplOf(const Certificate& cert) { return cert.Impl(); }

bool IsCertificateBlock(const char* name) {
    return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0 ||
           std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0;
}

// The first element of a block: a trusted certificate carries its trust
// settings after it.
std::optional<Certificate> FirstCertificateIn(const uint8_t* data, std::size_t size) {
    const uint8_t* cursor = data;
    Element element;
    // Only the first element is measured here; FromDer then checks that it has the shape of a
    // certificate.
    if (!ReadElement(&cursor, data + size, &element)) return std::nullopt;
    return Certificate::FromDer(element.whole.data, element.whole.size);
}

// The value of each base64 character; 64 for '=', 255 for the rest.
struct Base64Table {
    uint8_t value[256];
    constexpr Base64Table() : value() {
        // The order matters: the whole table is filled with 255 first, then the valid characters
        // overwrite their places.
        for (int c = 0; c < 256; ++c) value[c] = 255;
        for (int c = 'A'; c <= 'Z'; ++c) value[c] = static_cast<uint8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0' + 52);
        value[static_cast<int>('+')] = 62;
        value[static_cast<int>('/')] = 63;
        value[static_cast<int>('=')] = 64;
    }
};
constexpr Base64Table kBase64;

// Decodes `text` (no line ends), padding allowed at its end only; false for
// anything else.
bool DecodeStrictBase64(std::string_view text, std::vector<uint8_t>* out) {
    // Besides rejecting odd lengths, this guarantees at least four characters, which the look at
    // the second last one below relies on.
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // Four characters carry three bytes, less one for each '='. Eight characters ending in a
    // single '=' give 8 / 4 * 3 - 1 = 5 bytes.
    out->resize(text.size() / 4 * 3 - padding);
    uint8_t* to = out->data();
    const auto* from = reinterpret_cast<const uint8_t*>(text.data());
    // A padded last group is left for the code after the loop. A '=' met inside the loop has the
    // value 64 and fails, which keeps padding at the end only.
    const std::size_t full = text.size() - (padding > 0 ? 4 : 0);
    for (std::size_t at = 0; at < full; at += 4) {
        const uint32_t a = kBase64.value[from[at]], b = kBase64.value[from[at + 1]],
                       c = kBase64.value[from[at + 2]], d = kBase64.value[from[at + 3]];
        // Digits use the low six bits only, while 64 and 255 both have a higher bit set, so one
        // test on the combined value catches a bad character in any of the four places.
        if ((a | b | c | d) >= 64) return false;
        const uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        to[0] = static_cast<uint8_t>(group >> 16);
        to[1] = static_cast<uint8_t>(group >> 8);
        to[2] = static_cast<uint8_t>(group);
        to += 3;
    }
    if (padding == 0) return true;
    const uint8_t* last = from + full;
    const uint32_t a = kBase64.value[last[0]], b = kBase64.value[last[1]];
    const uint32_t c = padding == 2 ? 0 : kBase64.value[last[2]];
    if ((a | b | c) >= 64) return false;
    // The padded group yields one or two bytes. For "TWE=" the digits are 19, 22 and 4, the group
    // is 0x4D6100, and 0x4D and 0x61 are written; the low byte is dropped.
    const uint32_t group = (a << 18) | (b << 12) | (c << 6);
    to[0] = static_cast<uint8_t>(group >> 16);
    if (padding == 1) to[1] = static_cast<uint8_t>(group >> 8);
    return true;
}

// The line at `at` without its '\n'; false when no '\n' ends it.
bool LineAt(std::string_view text, std::size_t at, std::string_view* line) {
    // A '\r' before the '\n' stays in the line, so text with CRLF line ends does not match the
    // common block shape and goes to the PEM reader.
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    *line = text.substr(at, end - at);
    return true;
}

// A certificate block in the shape every encoder writes, read at `*at`
// without the PEM reader's line-by-line decoding: "-----BEGIN NAME-----", full
// lines of 64 base64 characters, one shorter last line, "-----END NAME-----",
// each ended by '\n' alone. False, with nothing moved, for anything else,
// which the PEM reader then reads as it always has.
bool ReadCommonCertificateBlock(std::string_view text, std::size_t* at, std::string* name,
                                std::vector<uint8_t>* der) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    constexpr std::string_view kEnd = "-----END ";
    constexpr std::string_view kDashes = "-----";
    std::string_view line;
    // The length test keeps the opening and closing dashes from overlapping, so the subtraction
    // that gives the name's length cannot go below zero: the shortest line let through has 11 + 5
    // = 16 characters and an empty name.
    if (!LineAt(text, *at, &line) || line.substr(0, kBegin.size()) != kBegin ||
        line.size() < kBegin.size() + kDashes.size() ||
        line.substr(line.size() - kDashes.size()) != kDashes) {
        return false;
    }
    *name = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
    // Blocks of other kinds are left to the PEM reader, which has to read them anyway so that the
    // position moves past them.
    if (!IsCertificateBlock(name->c_str())) return false;
    // The cursor is a local copy; *at moves only once the block has been decoded. The extra 1 is
    // the '\n'.
    std::size_t cursor = *at + line.size() + 1;
    std::string base64;
    for (bool shortLine = false;;) {
        if (!LineAt(text, cursor, &line)) return false;
        cursor += line.size() + 1;
        if (line.substr(0, kEnd.size()) == kEnd) {
            // The END line must repeat the name of the BEGIN line exactly.
            if (line != std::string(kEnd) + *name + std::string(kDashes)) return false;
            break;
        }
        // Only the last line of the data may be short.
        if (shortLine || line.empty() || line.size() > 64) return false;
        shortLine = line.size() < 64;
        base64 += line;
    }
    if (!DecodeStrictBase64(base64, der)) return false;
    *at = cursor;
    return true;
}

void AddBlockCertificate(const char* name, const uint8_t* data, std::size_t size, int entry,
                         CertificateFile* file) {
    std::optional<Certificate> cert;
    if (IsCertificateBlock(name)) cert = FirstCertificateIn(data, size);
    // A block of another kind and a certificate block whose content fails the walk end in the same
    // finding, told apart by the block name. Neither stops the caller's loop.
    if (cert) {
        file->certificates.push_back(std::move(*cert));
    } else {
        file->findings.push_back({CertificateFile::Problem::NotACertificate, entry,
                                  std::string("PEM block \"") + name + "\""});
    }
}

void ReadPemBlocks(const std::vector<uint8_t>& bytes, CertificateFile* file) {
    OpenSslErrorScope errors;
    // The memory BIO counts in int: a file is far smaller (kStoreFileLimit),
    // and one that is not is never narrowed into it.
    static_assert(kStoreFileLimit <= static_cast<uint64_t>(INT_MAX), "a store file fits an int");
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string blockName;
    std::vector<uint8_t> der;
    std::size_t at = 0;
    // Blocks are numbered from 1, whichever of the two readers takes them; findings about the file
    // as a whole use entry 0.
    for (int entry = 1;; ++entry) {
        // Lines before a block are skipped as the PEM reader skips them: it
        // reads 254 bytes of a line at a time, so only shorter lines are
        // passed over here.
        for (std::string_view line;
             LineAt(text, at, &line) && line.size() < 200 && line.substr(0, 11) != "-----BEGIN ";) {
            at += line.size() + 1;
        }
        // A bundle's blocks are nearly all in the common shape: decoded here
        // at a fraction of the PEM reader's cost, with the same result.
        if (ReadCommonCertificateBlock(text, &at, &blockName, &der)) {
            AddBlockCertificate(blockName.c_str(), der.data(), der.size(), entry, file);
            continue;
        }
        // An empty file also leaves here without a finding, which Read then reports as such.
        if (at == bytes.size()) return;
        // The BIO reads straight from `bytes` without copying, and covers only what has not been
        // consumed yet.
        BioPtr bio(BIO_new_mem_buf(bytes.data() + at, static_cast<int>(bytes.size() - at)));
        if (!bio) return;
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
            // The end of the blocks, or one that does not decode: no block
            // after it can be found.
            const bool atEnd = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
            if (!atEnd) {
                file->findings.push_back({CertificateFile::Problem::NotACertificate, entry,
                                          "PEM block that does not decode"});
            }
            return;
        }
        // The reader allocates all three buffers for the caller. The owners free them at the end
        // of each pass, after AddBlockCertificate has used name and data.
        OpenSslBytes ownedName(reinterpret_cast<unsigned char*>(name));
        OpenSslBytes ownedHeader(reinterpret_cast<unsigned char*>(header));
        OpenSslBytes ownedData(data);
        // The reader takes lines, never more than the block: the next one
        // starts where it stopped.
        at = bytes.size() - static_cast<std::size_t>(BIO_ctrl_pending(bio.get()));
        // `at` has been worked out from the bytes still unread: with 1800 of 3000 pending, the
        // next pass starts at 1200.
        AddBlockCertificate(name, data, static_cast<std::size_t>(length), entry, file);
    }
}

}  // namespace

// Takes over the reference it is given. impl->der stays empty, which marks the certificate as one
// whose fields come from the X509.
Certificate CertificateOf(X509Ptr cert) {
    auto impl = std::make_shared<CertificateImpl>();
    impl->cert = std::move(cert);
    return Certificate(std::move(impl));
}

Certificate ShareCertificate(X509* cert) {
    // The new certificate releases one reference when it goes, so it needs one besides the
    // caller's.
    X509_up_ref(cert);
    return CertificateOf(X509Ptr(cert));
}

void ShareDecoded(const Certificate& cert, X509* decoded) {
    const CertificateImpl& impl = ImplOf(cert);
    // Spares X509Of a decode by lending an object that exists already. One that is already held is
    // kept. Nothing here compares the two, so the caller must pass the X509 of this same
    // certificate.
    if (impl.cert || decoded == nullptr || X509_up_ref(decoded) != 1) return;
    impl.cert.reset(decoded);
}

X509* X509Of(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    // Decoded on first use and kept. A failed decode leaves null, so the next call tries again.
    // The pointer is borrowed from the impl and must not be freed by the caller.
    if (!impl.cert) impl.cert.reset(Decode(d2i_X509, ByteView(impl.der)));
    return impl.cert.get();
}

const X509_NAME* SubjectNameOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return X509_get_subject_name(impl.cert.get());
    // Only the subject's own bytes are decoded, so reading a name does not cost a full X509
    // decode. The accessors below for issuer, serial and expiry work the same way.
    if (!impl.subject) impl.subject.reset(Decode(d2i_X509_NAME, impl.layout.subject));
    return impl.subject.get();
}

const X509_NAME* IssuerNameOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return X509_get_issuer_name(impl.cert.get());
    if (!impl.issuer) impl.issuer.reset(Decode(d2i_X509_NAME, impl.layout.issuer));
    return impl.issuer.get();
}

const ASN1_INTEGER* SerialOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return X509_get0_serialNumber(impl.cert.get());
    // An INTEGER that OpenSSL refuses leaves null, which SerialBytes checks for.
    if (!impl.serial) impl.serial.reset(Decode(d2i_ASN1_INTEGER, impl.layout.serial));
    return impl.serial.get();
}

const ASN1_TIME* NotAfterOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return X509_get0_notAfter(impl.cert.get());
    if (!impl.notAfter) impl.notAfter.reset(Decode(d2i_ASN1_TIME, impl.layout.notAfter));
    return impl.notAfter.get();
}

const STACK_OF(X509_EXTENSION) * ExtensionsOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return X509_get0_extensions(impl.cert.get());
    // Null is a proper result here, meaning no extensions, so a flag has to tell it from not
    // having looked yet.
    if (!impl.extensionsRead) {
        impl.extensions.reset(Decode(d2i_X509_EXTENSIONS, impl.layout.extensions));
        impl.extensionsRead = true;
    }
    return impl.extensions.get();
}

std::vector<uint8_t> DerOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    // The bytes as they were read are preferred; only a certificate built from an X509 is encoded
    // anew. An empty result means that the encoding failed.
    if (!impl.der.empty()) return impl.der;
    unsigned char* der = nullptr;
    const int length = i2d_X509(impl.cert.get(), &der);
    if (length <= 0) return {};
    OpenSslBytes owned(der);
    return std::vector<uint8_t>(der, der + length);
}

std::optional<Certificate> Certificate::FromFile(const std::string& path) {
    CertificateFile file = CertificateFile::Read(path);
    if (file.certificates.empty()) return std::nullopt;
    // A bundle gives its first certificate only, and the findings are dropped;
    // CertificateFile::Read keeps both.
    return file.certificates.front();
}

std::optional<Certificate> Certificate::FromDer(const uint8_t* data, std::size_t size) {
    auto impl = std::make_shared<CertificateImpl>();
    impl->der.assign(data, data + size);
    // The layout points into impl->der, so the walk must run over this copy and not over the
    // caller's data, and the vector must not change afterwards. The walk checks structure only:
    // X509Of can still give null for a certificate accepted here.
    if (!WalkCertificate(ByteView(impl->der), &impl->layout)) return std::nullopt;
    return Certificate(std::move(impl));
}

namespace {

// The file's bytes, judged before they are read; false with a finding.
bool ReadStoreFile(const std::string& path, uint64_t limit, CertificateFile* file,
                   std::vector<uint8_t>* bytes) {
    using Problem = CertificateFile::Problem;
    const platform::RegularFile opened = platform::RegularFile::Open(path);
    if (opened.GetState() == platform::RegularFile::State::NotRegular) {
        file->findings.push_back(
            {Problem::Unreadable, 0,
             std::string("not a regular file (") + platform::FileKindText(opened.Kind()) + ")"});
        return false;
    }
    if (!opened.IsOpen()) {
        file->findings.push_back(
            {Problem::Unreadable, 0, std::generic_category().message(opened.Error())});
        return false;
    }
    // Stored before the limits are tested, so that a file refused as too large still reports its
    // size.
    file->size = opened.Size();
    // A caller's limit can tighten kStoreFileLimit but not raise it. Testing before the resize
    // keeps a huge file from causing a huge allocation.
    if (file->size > limit || file->size > kStoreFileLimit) {
        file->findings.push_back({Problem::TooLarge, 0, std::to_string(file->size) + " bytes"});
        return false;
    }
    bytes->resize(static_cast<std::size_t>(file->size));
    int error = 0;
    // A size that changes during the read is a failure too, since the bytes might then mix two
    // states of the file.
    switch (opened.ReadWhole(bytes->data(), {}, &error)) {
        case platform::RegularFile::ReadEnd::Complete:
            return true;
        case platform::RegularFile::ReadEnd::Shrank:
            file->findings.push_back({Problem::Unreadable, 0, "it shrank while it was read"});
            return false;
        case platform::RegularFile::ReadEnd::Grew:
            file->findings.push_back({Problem::Unreadable, 0, "it grew while it was read"});
            return false;
        case platform::RegularFile::ReadEnd::Failed:
            break;
    }
    // Only the Failed case gets here, and it is the one that uses the error number for its text.
    file->findings.push_back({Problem::Unreadable, 0, std::generic_category().message(error)});
    return false;
}

}  // namespace

CertificateFile CertificateFile::Read(const std::string& path, uint64_t limit) {
    CertificateFile file;
    std::vector<uint8_t> bytes;
    if (!ReadStoreFile(path, limit, &file, &bytes)) return file;
    // DER is tried first and must fill the whole file. PEM text fails at once, because its first
    // byte is not a SEQUENCE tag.
    if (auto der = Certificate::FromDer(bytes.data(), bytes.size())) {
        file.certificates.push_back(std::move(*der));
        return file;
    }
    ReadPemBlocks(bytes, &file);
    // Used only when the PEM loop left nothing behind. A bundle of two certificates and a key
    // block gives two certificates and one finding for entry 3, so this is skipped.
    if (file.certificates.empty() && file.findings.empty()) {
        file.findings.push_back(
            {Problem::NotACertificate, 0, bytes.empty() ? "empty file" : "neither DER nor PEM"});
    }
    return file;
}

std::vector<uint8_t> Certificate::SerialBytes() const {
    OpenSslErrorScope errors;
    // The DER content keeps a leading zero byte that the integer value drops.
    const ASN1_INTEGER* serial = SerialOf(*this);
    if (serial == nullptr) return {};
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0) return {};
    OpenSslBytes owned(der);
    const unsigned char* cursor = der;
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    // Encoding the number again and stepping over tag and length leaves the content bytes: serial
    // 128 is encoded as 02 02 00 80 and gives 00 80.
    if (ASN1_get_object(&cursor, &contentLength, &tag, &objectClass, length) & 0x80) return {};
    return std::vector<uint8_t>(cursor, cursor + contentLength);
}

std::optional<std::u16string> Certificate::SubjectDisplayName() const {
    return DisplayName(SubjectNameOf(*this));
}

std::optional<std::u16string> Certificate::IssuerDisplayName() const {
    return DisplayName(IssuerNameOf(*this));
}

std::optional<std::vector<uint8_t>> Certificate::SubjectKeyId() const {
    OpenSslErrorScope errors;
    int critical = 0;
    std::unique_ptr<ASN1_OCTET_STRING, OctetStringDeleter> id(static_cast<ASN1_OCTET_STRING*>(
        X509V3_get_d2i(ExtensionsOf(*this), NID_subject_key_identifier, &critical, nullptr)));
    // The lookup gives null when the extension is absent, occurs twice or does not decode, so
    // these cases look the same to the caller.
    if (!id) return std::nullopt;
    return StringBytes(id.get());
}

std::optional<std::vector<uint8_t>> Certificate::AuthorityKeyId() const {
    OpenSslErrorScope errors;
    int critical = 0;
    std::unique_ptr<AUTHORITY_KEYID, AuthorityKeyIdDeleter> id(static_cast<AUTHORITY_KEYID*>(
        X509V3_get_d2i(ExtensionsOf(*this), NID_authority_key_identifier, &critical, nullptr)));
    if (!id || id->keyid == nullptr) return std::nullopt;
    // An identifier that also names the issuer or serial counts as none, even when it carries a
    // key identifier; only the plain key form is returned.
    if (id->issuer != nullptr || id->serial != nullptr) return std::nullopt;
    return StringBytes(id->keyid);
}

std::optional<std::vector<uint8_t>> Certificate::Sha1Thumbprint() const {
    // Sized for the largest digest and cut to the length actually written, 20 bytes for SHA-1.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    const std::vector<uint8_t> der = DerOf(*this);
    if (der.empty() ||
        EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
        return std::nullopt;
    }
    digest.resize(length);
    return digest;
}

std::optional<int64_t> Certificate::NotAfter() const { return Asn1TimeToUnix(NotAfterOf(*this)); }

namespace {

// `ascii` as each width a text value's characters may take: one byte
// (Printable, IA5, UTF-8, Teletex...), two (BMPString, UTF-16BE) and four
// (UniversalString, UTF-32BE).
std::string Widened(const std::string& ascii, std::size_t width) {
    std::string wide(ascii.size() * width, '\0');
    // The character goes into the last byte of each unit, which makes it big-endian: "CA" in width
    // 2 is 00 43 00 41.
    for (std::size_t i = 0; i < ascii.size(); ++i) wide[i * width + width - 1] = ascii[i];
    return wide;
}

bool HoldsInAnyWidth(std::string_view der, const std::string& ascii) {
    for (std::size_t width : {1, 2, 4}) {
        // A plain byte search that ignores element borders, so a hit may also come from tag or
        // length bytes. That is why the callers speak of "may".
        if (der.find(width == 1 ? ascii : Widened(ascii, width)) != std::string_view::npos)
            return true;
    }
    return false;
}

// The string types whose values X509_NAME_cmp compares as text (OpenSSL's
// canonical encoding); values of other types are compared byte for byte.
constexpr unsigned long kCanonicalTypes =
    B_ASN1_UTF8STRING | B_ASN1_BMPSTRING | B_ASN1_UNIVERSALSTRING | B_ASN1_PRINTABLESTRING |
    B_ASN1_T61STRING | B_ASN1_IA5STRING | B_ASN1_VISIBLESTRING;

// White space as the canonical encoding collapses it.
bool IsNameSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiLower(unsigned char c) {
    // Touches A to Z only and ignores the locale; bytes from 0x80 up pass unchanged.
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Shorter words are too common among names to tell them apart.
constexpr std::size_t kShortestWord = 3;

}  // namespace

bool Certificate::SubjectMayRead(const std::string& ascii) const {
    const CertificateImpl& impl = ImplOf(*this);
    // A certificate from a message is decoded already.
    if (impl.der.empty() || ascii.empty()) return true;
    const ByteView subject = impl.layout.subject;
    return HoldsInAnyWidth(
        std::string_view(reinterpret_cast<const char*>(subject.data), subject.size), ascii);
}

// Picks the longest ASCII word of a name, lowered, in the three widths it may be encoded in.
// Together with LoweredSubjectOf and MayHoldWord it lets a search pass over raw subjects that
// cannot equal this name, without decoding them. "Example Root CA" gives "example".
std::vector<std::string> NameWordForms(const X509_NAME* name) {
    OpenSslErrorScope errors;
    std::string longest;
    const int count = name == nullptr ? 0 : X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
        if (value == nullptr || (ASN1_tag2bit(ASN1_STRING_type(value)) & kCanonicalTypes) == 0) {
            continue;
        }
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) continue;
        OpenSslBytes owned(utf8);
        // Runs of ASCII between white space and characters beyond ASCII.
        std::string word;
        // Runs one step past the end, where a made-up space closes the last word; without it a
        // word ending the value would be lost.
        for (int at = 0; at <= length; ++at) {
            const unsigned char c = at < length ? utf8[at] : ' ';
            if (c < 0x80 && !IsNameSpace(c)) {
                word += AsciiLower(c);
                continue;
            }
            // Strictly longer, so the first of several equally long words is kept.
            if (word.size() > longest.size()) longest = word;
            word.clear();
        }
    }
    // An empty list makes MayHoldWord answer true, so a name with only short words filters nothing
    // out.
    if (longest.size() < kShortestWord) return {};
    return {longest, Widened(longest, 2), Widened(longest, 4)};
}

std::optional<std::string> LoweredSubjectOf(const Certificate& cert) {
    const CertificateImpl& impl = ImplOf(cert);
    if (impl.der.empty()) return std::nullopt;
    const ByteView subject = impl.layout.subject;
    std::string lowered(subject.size, '\0');
    // Tag and length bytes are lowered along with the text, so a length of 0x41 turns into 0x61.
    // The result is fit for searching, not for decoding.
    for (std::size_t i = 0; i < subject.size; ++i) lowered[i] = AsciiLower(subject.data[i]);
    return lowered;
}

bool MayHoldWord(const std::optional<std::string>& loweredSubject,
                 const std::vector<std::string>& forms) {
    // Without a raw subject or a word to look for, the answer is true: the filter may let a wrong
    // candidate through, but must not drop one it cannot judge.
    if (!loweredSubject || forms.empty()) return true;
    return std::any_of(forms.begin(), forms.end(), [&loweredSubject](const std::string& form) {
        return loweredSubject->find(form) != std::string::npos;
    });
}

// Compares whole encodings, so a certificate read from bytes and one shared from an X509 are the
// same when their DER is.
bool Certificate::SameAs(const Certificate& other) const { return DerOf(*this) == DerOf(other); }

}  // namespace verifier
