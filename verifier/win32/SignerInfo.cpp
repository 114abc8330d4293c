// A signer's CMSG_SIGNER_INFO: decoded with CryptDecodeObject (PKCS7_SIGNER_INFO)
// into a LocalAlloc block, or read from a message (verifier/win32/Pkcs7Message.cpp).
#include "verifier/SignerInfo.h"

#include "verifier/win32/CryptoApi.h"

namespace verifier {
namespace {

// Copies each OID and value out of the decoded structure, so the list stays valid after the block
// is freed. Order is kept, and an attribute without values still gets an entry, with an empty
// list.
std::vector<SignerAttribute> Attributes(const CRYPT_ATTRIBUTES& attributes) {
    std::vector<SignerAttribute> list;
    for (DWORD i = 0; i < attributes.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
        SignerAttribute entry;
        entry.oid = attribute.pszObjId != nullptr ? attribute.pszObjId : "";
        for (DWORD v = 0; v < attribute.cValue; ++v) {
            const CRYPT_ATTR_BLOB& value = attribute.rgValue[v];
            // The two pointers bound the value: cbData 3 copies three bytes, and 0 gives an empty
            // vector.
            entry.values.emplace_back(value.pbData, value.pbData + value.cbData);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::optional<SignerInfo> SignerInfo::FromDer(ByteView der) {
    DWORD size = 0;
    // Asks for the size first, because the decoded form holds the structure and also the data its
    // pointers refer to, so it is larger than the structure alone.
    if (!CryptDecodeObject(kEncoding, PKCS7_SIGNER_INFO, der.data, static_cast<DWORD>(der.size), 0,
                           nullptr, &size)) {
        return std::nullopt;
    }
    LocalBlock block(LocalAlloc(LPTR, size));
    if (!block) return std::nullopt;
    if (!CryptDecodeObject(kEncoding, PKCS7_SIGNER_INFO, der.data, static_cast<DWORD>(der.size), 0,
                           block.get(), &size)) {
        return std::nullopt;
    }
    auto impl = std::make_shared<SignerInfoImpl>();
    // The block passes from the unique owner to a shared one with its own deleter. No owner is
    // set, as this block depends on no open message.
    impl->block = std::shared_ptr<void>(block.release(), LocalBlockFree());
    return SignerInfo(std::move(impl));
}

std::string SignerInfo::DigestAlgorithmOid() const {
    const char* oid = impl_->Info().HashAlgorithm.pszObjId;
    return oid != nullptr ? oid : "";
}

std::vector<SignerAttribute> SignerInfo::AuthenticatedAttributes() const {
    return Attributes(impl_->Info().AuthAttrs);
}

std::vector<SignerAttribute> SignerInfo::UnauthenticatedAttributes() const {
    return Attributes(impl_->Info().UnauthAttrs);
}

// Passes on the block's own pointer and length without copying the bytes here, so they are only
// good while the block is held.
ByteView SignerInfo::SignatureValue() const {
    const CRYPT_DATA_BLOB& hash = impl_->Info().EncryptedHash;
    return ByteView(hash.pbData, hash.cbData);
}

}  // namespace verifier
