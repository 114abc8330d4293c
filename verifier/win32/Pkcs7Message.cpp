// A signed message: CryptMsgOpenToDecode and CryptMsgUpdate, its signers by
// CryptMsgGetParam, its certificates through CertOpenStore (CERT_STORE_PROV_MSG).
#include "verifier/Pkcs7Message.h"

#include "verifier/win32/CryptoApi.h"

namespace verifier {

// Owns both handles and can't be copied, since a second copy would close them twice. It is shared
// through a shared_ptr, so the handles close when the last holder goes.
struct Pkcs7Message::Impl {
    Impl(HCRYPTMSG decoded, HCERTSTORE certificates) : message(decoded), store(certificates) {}
    ~Impl() {
        // Flags 0: certificates handed out keep the store until they go.
        CertCloseStore(store, 0);
        // Closed after the store, which was opened over this message.
        CryptMsgClose(message);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    HCRYPTMSG message;
    HCERTSTORE store;
};

std::optional<Pkcs7Message> Pkcs7Message::FromDer(ByteView der) {
    HCRYPTMSG message = CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr);
    if (message == nullptr) return std::nullopt;
    // TRUE marks this as the final piece: the whole encoding goes in through one call.
    if (!CryptMsgUpdate(message, der.data, static_cast<DWORD>(der.size), TRUE)) {
        CryptMsgClose(message);
        return std::nullopt;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MSG, 0, 0, 0, message);
    // Until Impl takes both handles, each early return has to close the message itself.
    if (store == nullptr) {
        CryptMsgClose(message);
        return std::nullopt;
    }
    return Pkcs7Message(std::make_shared<const Impl>(message, store));
}

// CryptoAPI's message decoder takes a time-stamp token as it takes any signed
// message (the CMS form included): one road for both.
std::optional<Pkcs7Message> Pkcs7Message::TokenFromDer(ByteView der) { return FromDer(der); }

int Pkcs7Message::SignerCount() const {
    DWORD count = 0;
    DWORD size = sizeof(count);
    // A failed query reads as zero signers, so callers can't tell the two apart.
    if (!CryptMsgGetParam(impl_->message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size)) return 0;
    return static_cast<int>(count);
}

std::optional<SignerInfo> Pkcs7Message::Signer(int index) const {
    const DWORD signer = static_cast<DWORD>(index);
    DWORD size = 0;
    // With no buffer, the call only reports the size needed. A negative index turns into a huge
    // DWORD (-1 becomes 4294967295), matches no signer and ends here as nullopt.
    if (!CryptMsgGetParam(impl_->message, CMSG_SIGNER_INFO_PARAM, signer, nullptr, &size)) {
        return std::nullopt;
    }
    LocalBlock block(LocalAlloc(LPTR, size));
    if (!block) return std::nullopt;
    if (!CryptMsgGetParam(impl_->message, CMSG_SIGNER_INFO_PARAM, signer, block.get(), &size)) {
        return std::nullopt;
    }
    auto impl = std::make_shared<SignerInfoImpl>();
    impl->block = std::shared_ptr<void>(block.release(), LocalBlockFree());
    // Keeps the message open for as long as the signer info lives.
    impl->owner = impl_;
    return SignerInfo(std::move(impl));
}

CertStore Pkcs7Message::Certificates() const { return CertStore(StoreCertificates(impl_->store)); }

}  // namespace verifier
