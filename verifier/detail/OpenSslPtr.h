#pragma once
// Owning forms of OpenSSL objects, for the verifier's own sources.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace verifier {

// unique_ptr over an OpenSSL object, released with the library's own free function.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using X509Ptr = OpenSslPtr<X509, X509_free>;
using X509StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509SigPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
using Pkcs7Ptr = OpenSslPtr<PKCS7, PKCS7_free>;
using CmsPtr = OpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using SignerInfoPtr = OpenSslPtr<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using EvpMdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpPkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using Asn1TimePtr = OpenSslPtr<ASN1_TIME, ASN1_TIME_free>;
using Asn1OctetStringPtr = OpenSslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using TstInfoPtr = OpenSslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;

// A stack of certificates that holds a reference to each (sk_X509_pop_free).
struct X509StackDeleter {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// A stack that views attributes owned elsewhere (sk_X509_ATTRIBUTE_free only).
struct AttributeStackDeleter {
    void operator()(STACK_OF(X509_ATTRIBUTE) * stack) const { sk_X509_ATTRIBUTE_free(stack); }
};
using AttributeStackPtr = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeStackDeleter>;

// Bytes that OpenSSL allocated for an encoding (i2d with a null output pointer).
struct OpenSslBytesDeleter {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslBytesDeleter>;

// OpenSSL initialised without its error strings: nothing here prints them
// (errors are only ever dropped or told apart by their codes), and loading
// them was the largest part of a first check. Whichever OpenSSL call comes
// first initialises the library, so every scope below asks first.
inline void InitCryptoWithoutErrorStrings() {
    static const bool initialised =
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr) == 1;
    (void)initialised;
}

// Errors that OpenSSL queues on this thread while it lives are dropped when it
// ends; errors queued before it stay for whoever queued them.
class OpenSslErrorScope {
public:
    OpenSslErrorScope() {
        InitCryptoWithoutErrorStrings();
        ERR_set_mark();
    }
    ~OpenSslErrorScope() { ERR_pop_to_mark(); }
    OpenSslErrorScope(const OpenSslErrorScope&) = delete;
    OpenSslErrorScope& operator=(const OpenSslErrorScope&) = delete;
};

}  // namespace verifier
