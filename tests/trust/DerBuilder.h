#pragma once
// Small DER encoders for building test inputs by hand.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "verifier/Oids.h"

namespace der {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One element with a definite length in the shortest form.
inline Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<uint8_t>(size));
    } else {
        Bytes length;
        for (std::size_t rest = size; rest > 0; rest >>= 8) {
            length.insert(length.begin(), static_cast<uint8_t>(rest & 0xFF));
        }
        out.push_back(static_cast<uint8_t>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes Sequence(std::initializer_list<Bytes> parts) { return Tlv(0x30, Concat(parts)); }
inline Bytes Set(std::initializer_list<Bytes> parts) { return Tlv(0x31, Concat(parts)); }
inline Bytes OctetString(const Bytes& content) { return Tlv(0x04, content); }
inline Bytes Integer(uint8_t value) { return Tlv(0x02, Bytes{value}); }
inline Bytes GeneralizedTime(const std::string& text) { return Tlv(0x18, Text(text)); }
inline Bytes UtcTime(const std::string& text) { return Tlv(0x17, Text(text)); }
inline Bytes Null() { return Bytes{0x05, 0x00}; }
inline Bytes ContextConstructed(uint8_t number, const Bytes& content) {
    return Tlv(static_cast<uint8_t>(0xA0 | number), content);
}

inline Bytes Oid(const std::string& dotted) {
    ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
    if (object == nullptr) throw std::runtime_error("bad object identifier " + dotted);
    unsigned char* encoded = nullptr;
    const int length = i2d_ASN1_OBJECT(object, &encoded);
    ASN1_OBJECT_free(object);
    if (length <= 0) throw std::runtime_error("cannot encode " + dotted);
    Bytes out(encoded, encoded + length);
    OPENSSL_free(encoded);
    return out;
}

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }
inline Bytes Attribute(const std::string& oid, std::initializer_list<Bytes> values) {
    return Sequence({Oid(oid), Tlv(0x31, Concat(values))});
}

// A stand-in RFC 3161 token: a SignedData that decodes as CMS, with a
// TSTInfo holding `generalizedTime` as its genTime, and no signer (the time
// is read, not verified). `padding` bytes of filler go into the TSTInfo's
// nonce, to steer where the attribute sorts among the signer's attributes.
// `digestAlgorithms` are the SignedData's (unsigned) digest algorithms.
inline Bytes TimeStampToken(const std::string& generalizedTime, std::size_t padding = 0,
                            const Bytes& digestAlgorithms = {}) {
    Bytes fields = Concat(
        {Integer(1), Oid("1.2.3.4"),
         Sequence({Sequence({Oid(verifier::kSha256Oid), Null()}), OctetString(Bytes(32, 0x11))}),
         Integer(7), GeneralizedTime(generalizedTime)});
    if (padding > 0) fields = Concat({fields, Tlv(0x02, Bytes(padding, 0x22))});
    const Bytes info = Tlv(0x30, fields);
    Bytes content = ContextConstructed(0, OctetString(info));
    Bytes signedData = Sequence({Integer(3), Tlv(0x31, digestAlgorithms),
                                 Sequence({Oid(verifier::kTstInfoOid), content}), Set({})});
    return Sequence({Oid("1.2.840.113549.1.7.2"), ContextConstructed(0, signedData)});
}

}  // namespace der
