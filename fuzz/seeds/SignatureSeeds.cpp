// Seeds of the trust targets, taken apart from the signed fixtures.
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "fuzz/seeds/SeedWriter.h"
#include "verifier/Oids.h"
#include "verifier/PeImage.h"
#include "verifier/Pkcs7Message.h"
#include "verifier/SignerInfo.h"
#include "verifier/detail/OpenSslPtr.h"

namespace fs = std::filesystem;

namespace {

using verifier::kNestedSignatureOid;
using verifier::kTimeStampTokenOid;
// Larger fixtures (the 1 MiB module) only slow every mutation down.
constexpr std::uintmax_t kLargestFile = 200000;

using Bytes = std::vector<uint8_t>;

// One writer per trust target, shared by all sources of seeds so that the numbering in each folder
// runs on. AddSignatureSeeds initialises the members by position, so their order here must match
// the folder names there.
struct Writers {
    SeedWriter der, timeStamp, module, pkcs7, choices;
};

// A file that cannot be opened gives an empty vector and no error, unlike in ReadPem.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One DER element with a definite length.
Bytes Tlv(uint8_t tag, const Bytes& content) {
    // Below 0x80 the length is one byte; otherwise 0x82 announces two bytes, high one first, so
    // 300 is written as 82 01 2C. Content has to stay below 65536 bytes, as higher bits of the
    // length are dropped.
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<uint8_t>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(content.size() >> 8));
        out.push_back(static_cast<uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The shape of a time-stamp token, reduced: the walk's way to the time.
// A token with no signer: the smallest structure whose genTime is read.
Bytes SmallToken(const std::string& time) {
    // The token is built from the inside out, since each length depends on the finished content.
    // These two arrays already carry their own tag and length and are joined as they are. In the
    // calls below, {1} is one byte of value 1, while Bytes(32, 0x11) is 32 bytes. With a time of
    // 19 characters the outermost content is 123 bytes, so the short length form suffices
    // throughout.
    const Bytes sha256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
    const Bytes tstInfo = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                           0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
    const Bytes info =
        Tlv(0x30, Join({Tlv(0x02, {1}), Tlv(0x06, {0x2B, 0x06}),
                        Tlv(0x30, Join({Tlv(0x30, sha256), Tlv(0x04, Bytes(32, 0x11))})),
                        Tlv(0x02, {7}), Tlv(0x18, Text(time))}));
    const Bytes signedData =
        Tlv(0x30, Join({Tlv(0x02, {3}), Tlv(0x31, {}),
                        Tlv(0x30, Join({tstInfo, Tlv(0xA0, Tlv(0x04, info))})), Tlv(0x31, {})}));
    return Tlv(0x30, Join({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}),
                           Tlv(0xA0, signedData)}));
}

// The selectors belong to the two targets' own choice by first byte and have to be kept in step
// with it.
void AddTokenSeeds(const Bytes& token, Writers* w) {
    w->der.Add(4, token);
    w->der.Add(24, token);
    w->timeStamp.Add(0, token);
    w->timeStamp.Add(2, token);
}

// Seeds from one signature: the blob, its tokens, its nested signatures.
void AddSignature(const Bytes& blob, Writers* w, int depth) {
    // The blob is written before it is parsed, so one that Pkcs7Message or Signer turns down still
    // becomes a seed; only the tokens and nested signatures need the parsed form.
    w->pkcs7.AddRaw(blob);
    w->choices.AddRaw(blob);
    std::optional<verifier::Pkcs7Message> message = verifier::Pkcs7Message::FromDer(blob);
    if (!message) return;
    std::optional<verifier::SignerInfo> signer = message->Signer(0);
    if (!signer) return;
    for (const verifier::SignerAttribute& attribute : signer->UnauthenticatedAttributes()) {
        // front() below needs at least one value. Further values of an attribute are not used.
        if (attribute.values.empty()) continue;
        if (attribute.oid == kTimeStampTokenOid) AddTokenSeeds(attribute.values.front(), w);
        // The file's own signature has depth 0, so nested ones are followed through depths 1 and
        // 2, three levels in all. The bound keeps a deeply nested blob from driving the recursion
        // on.
        if (attribute.oid == kNestedSignatureOid && depth < 2)
            AddSignature(attribute.values.front(), w, depth + 1);
    }
}

template <typename T, void (*Free)(T*)>
verifier::OpenSslPtr<T, Free> ReadPem(const fs::path& path,
                                      T* (*read)(FILE*, T**, pem_password_cb*, void*)) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
    T* object = read(file, nullptr, nullptr, nullptr);
    // Closed before the result is checked, so that the throw below does not leak the file.
    std::fclose(file);
    if (object == nullptr) throw std::runtime_error("not PEM: " + path.string());
    return verifier::OpenSslPtr<T, Free>(object);
}

// A PKCS #9 counter-signer as older signing tools wrote it: a signer with a
// signing-time attribute (UTCTime, or GeneralizedTime from 2050 on).
Bytes CounterSigner(const fs::path& pki, time_t signingTime) {
    // Nothing is signed here: the key only fills in the signer's algorithm fields, and the result
    // carries the signing time without a signature value. That is enough for seeds about reading
    // the time.
    auto cert = ReadPem<X509, X509_free>(pki / "tsa.pem", PEM_read_X509);
    auto key = ReadPem<EVP_PKEY, EVP_PKEY_free>(pki / "tsa.key", PEM_read_PrivateKey);
    verifier::SignerInfoPtr signer(PKCS7_SIGNER_INFO_new());
    if (!signer || PKCS7_SIGNER_INFO_set(signer.get(), cert.get(), key.get(), EVP_sha256()) != 1)
        throw std::runtime_error("cannot make a counter-signer");
    ASN1_TIME* when = ASN1_TIME_set(nullptr, signingTime);
    // ASN1_TIME_set picks the type by the year, and the attribute must be added under the type the
    // object really has. The fallback only avoids reading through a null pointer; the check that
    // follows throws in that case. Once added, the time belongs to the signer and must not be
    // freed here.
    const int type = when != nullptr ? when->type : V_ASN1_UTCTIME;
    if (when == nullptr ||
        PKCS7_add_signed_attribute(signer.get(), NID_pkcs9_signingTime, type, when) != 1)
        throw std::runtime_error("cannot add the signing time");
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself. It is handed to an
    // owner, and the result is a copy.
    const int length = i2d_PKCS7_SIGNER_INFO(signer.get(), &der);
    if (length <= 0) throw std::runtime_error("cannot encode the counter-signer");
    verifier::OpenSslBytes owned(der);
    return Bytes(der, der + length);
}

// Store files: single certificates in DER and PEM, a bundle of them with a
// block that is not a certificate, and a trusted-certificate block.
void AddStoreFileSeeds(const fs::path& pki, const fs::path& out) {
    SeedWriter seeds(out / "fuzz_store_file");
    Bytes bundle;
    for (const char* name : {"root", "intermediate", "publisher", "tsa", "chinese"}) {
        seeds.AddRaw(ReadAll(pki / (std::string(name) + ".der")));
        const Bytes pem = ReadAll(pki / (std::string(name) + ".pem"));
        seeds.AddRaw(pem);
        // The PEM texts are also collected one after another, so that a single file holds several
        // certificates.
        bundle.insert(bundle.end(), pem.begin(), pem.end());
    }
    const Bytes key = Text("-----BEGIN PUBLIC KEY-----\nMAA=\n-----END PUBLIC KEY-----\n");
    bundle.insert(bundle.end(), key.begin(), key.end());
    seeds.AddRaw(bundle);
    std::string trusted(reinterpret_cast<const char*>(ReadAll(pki / "root.pem").data()),
                        ReadAll(pki / "root.pem").size());
    for (const char* from : {"BEGIN CERTIFICATE", "END CERTIFICATE"}) {
        // Only the label changes, the encoded data stays. "BEGIN CERTIFICATE" has 17 characters;
        // replacing the last 11 from position 6 on gives "BEGIN TRUSTED CERTIFICATE".
        const std::string::size_type at = trusted.find(from);
        if (at != std::string::npos)
            trusted.replace(
                at, std::strlen(from),
                std::string(from).replace(std::strlen(from) - 11, 11, "TRUSTED CERTIFICATE"));
    }
    seeds.AddRaw(trusted);
    // Not DER: the outer length in a longer form than needed. Its thumbprint
    // is of these bytes, not of the decoder's re-encoding.
    Bytes longForm = ReadAll(pki / "root.der");
    // 0x82 means two length bytes follow. They become three with a leading zero, so 30 82 03 0A
    // turns into 30 83 00 03 0A: the same length in one more byte, the content untouched.
    if (longForm.size() > 4 && longForm[1] == 0x82) {
        longForm[1] = 0x83;
        longForm.insert(longForm.begin() + 2, 0x00);
        seeds.AddRaw(longForm);
    }
}

}  // namespace

// Takes seeds from three sources: fixture files with whatever signatures they contain, tokens
// built by hand, and counter-signers made with the fixture's time-stamping key. A missing folder
// or PEM file throws to the caller.
void AddSignatureSeeds(const fs::path& fixtures, const fs::path& out) {
    Writers w{SeedWriter(out / "fuzz_find_der_element"), SeedWriter(out / "trust_timestamp_fuzz"),
              SeedWriter(out / "fuzz_signed_module"), SeedWriter(out / "trust_pkcs7_fuzz"),
              SeedWriter(out / "fuzz_certificate_choices")};
    // Signatures that carry attribute certificates beside their X.509 ones.
    for (const char* name : {"sig-attribute-cert.dll.sig", "ts-attribute-cert.dll.sig"}) {
        const Bytes blob = ReadAll(fixtures / "pki" / name);
        w.choices.AddRaw(blob);
        w.pkcs7.AddRaw(blob);
    }
    AddStoreFileSeeds(fixtures / "pki", out);
    // The order of a directory listing is unspecified, so a fixture's seed number may differ
    // between machines.
    for (const fs::directory_entry& entry : fs::directory_iterator(fixtures / "files")) {
        if (!entry.is_regular_file() || entry.file_size() > kLargestFile) continue;
        Bytes file = ReadAll(entry.path());
        // Every file small enough becomes a module seed, even if it is no PE image; only an image
        // with a signature goes on to AddSignature.
        w.module.AddRaw(file);
        std::optional<verifier::PeImage> image = verifier::PeImage::FromBytes(file);
        if (image && !image->SignatureBlob().empty())
            AddSignature(image->SignatureBlob().ToVector(), &w, 0);
    }
    // The times cover a fraction of a second, whole seconds, a time that stops at the hour and has
    // no zone, and the last millisecond of the year 9999.
    for (const char* time :
         {"20231114221320.123Z", "20231114221320Z", "2023111422", "99991231235959.999Z"})
        AddTokenSeeds(SmallToken(time), &w);
    // The first time lies in 2023 and is encoded as UTCTime, the second in 2052 and becomes
    // GeneralizedTime, so both forms are in the corpus.
    for (time_t when : {time_t{1700000000}, time_t{2600000000}}) {
        const Bytes signer = CounterSigner(fixtures / "pki", when);
        w.timeStamp.Add(1, signer);
        w.timeStamp.Add(2, signer);
    }
}
