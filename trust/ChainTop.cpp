/*
 * Walks each certificate chain of a decoded signature up to the last certificate that can be
 * found, and notes which root is absent from ROOT. ChainTops starts the recursion in
 * AddSignatureTops, which hands the signer's certificate and then those of its time stamps to
 * AddTop, and goes on into nested signatures. AddTop runs one ChainWalk for each certificate it
 * gets. The calls share one result vector and one signature counter, so the order of the visits
 * fixes both the order of the results and their numbers.
 */
#include "trust/ChainTop.h"

#include <algorithm>
#include <optional>

#include "platform/TextConvert.h"
#include "trust/CGetProcSignInfo.h"
#include "verifier/Oids.h"

namespace {

// A longer chain is taken for a loop among cross-issued certificates.
constexpr int kMaxChainLength = 16;

std::string NameOf(const std::optional<std::u16string>& name) {
    return name ? platform::Utf16ToUtf8(*name) : std::string();
}

// Keeps references only, so the stores and the carried certificates must outlive the walk; AddTop
// builds and uses it within a single expression.
class ChainWalk {
public:
    ChainWalk(const verifier::SystemStores& stores, const verifier::CertStore& carried)
        : stores_(stores), carried_(carried) {}

    ChainTop Top(const verifier::Certificate& leaf) const {
        verifier::Certificate at = leaf;
        // Takes at most 15 issuer steps, so with the leaf no more than 16 certificates are visited
        // and a cycle cannot keep the loop running.
        for (int length = 1; length < kMaxChainLength; ++length) {
            std::optional<verifier::Certificate> issuer = IssuerOf(at);
            // With no issuer certificate to read, the missing name comes from the issuer field of
            // the last certificate reached.
            if (!issuer) return Describe(at, NameOf(at.IssuerDisplayName()));
            // A self-issued root is its own issuer; without this test the loop would repeat it
            // until the length limit.
            if (issuer->SameAs(at)) break;
            at = *issuer;
        }
        ChainTop top = Describe(at, "");
        // A root that lies elsewhere is itself the missing one: if its store is "CA" or
        // "signature", missingRoot equals name.
        if (top.store != "ROOT") top.missingRoot = top.name;
        return top;
    }

private:
    std::optional<verifier::Certificate> IssuerOf(const verifier::Certificate& cert) const {
        // The order matters: a certificate in ROOT wins over a carried copy, which is asked for
        // only when both stores have no issuer.
        for (const char* name : {"ROOT", "CA"}) {
            if (auto issuer = stores_.Store(name).FindIssuerOf(cert)) return issuer;
        }
        return carried_.FindIssuerOf(cert);
    }

    ChainTop Describe(const verifier::Certificate& cert, std::string missingRoot) const {
        ChainTop top;
        top.name = NameOf(cert.SubjectDisplayName());
        top.serial = ByteListText(cert.SerialBytes());
        const std::optional<std::vector<uint8_t>> sha1 = cert.Sha1Thumbprint();
        std::optional<verifier::SystemStores::Place> place;
        // The place is looked up by thumbprint, not by where the walk found the certificate, so a
        // carried leaf that also lies in a store is shown with that store.
        if (sha1) place = stores_.Locate(*sha1);
        top.store = place ? place->store : "signature";
        top.missingRoot = std::move(missingRoot);
        return top;
    }

    const verifier::SystemStores& stores_;
    const verifier::CertStore& carried_;
};

void AddTop(const verifier::SystemStores& stores, const verifier::CertStore& carried,
            const verifier::Certificate& leaf, const char* part, int signature,
            std::vector<ChainTop>* tops) {
    ChainTop top = ChainWalk(stores, carried).Top(leaf);
    top.part = part;
    top.signature = signature;
    tops->push_back(std::move(top));
}

// The chains of the time stamps of one signer: an RFC 3161 token's authority
// (with the token's certificates), a counter-signer (with the signature's).
void AddTimeStampTops(const verifier::SignerInfo& signer, const verifier::CertStore& carried,
                      const verifier::SystemStores& stores, int signature,
                      std::vector<ChainTop>* tops) {
    for (const verifier::SignerAttribute& attribute : signer.UnauthenticatedAttributes()) {
        if (attribute.values.empty()) continue;
        if (attribute.oid == verifier::kTimeStampTokenOid) {
            auto token = verifier::Pkcs7Message::TokenFromDer(attribute.values.front());
            auto authority = token ? token->Signer(0) : std::nullopt;
            // A token that does not decode or has no signer is passed over, and the remaining
            // attributes are still visited.
            if (!authority) continue;
            const verifier::CertStore tokenCerts = token->Certificates();
            if (auto cert = tokenCerts.FindSubject(*authority))
                AddTop(stores, tokenCerts, *cert, "time-stamp", signature, tops);
        } else if (attribute.oid == verifier::kCounterSignatureOid) {
            auto counterSigner = verifier::SignerInfo::FromDer(attribute.values.front());
            if (!counterSigner) continue;
            if (auto cert = carried.FindSubject(*counterSigner))
                AddTop(stores, carried, *cert, "counter-signature", signature, tops);
        }
    }
}

// One signature and, depth first, its nested ones, as the records are made:
// a signature is described when its signer's certificate and that
// certificate's issuer are in it.
void AddSignatureTops(const verifier::Pkcs7Message& message, const verifier::SystemStores& stores,
                      int depth, int* signature, std::vector<ChainTop>* tops) {
    std::optional<verifier::SignerInfo> signer = message.Signer(0);
    if (!signer) return;
    const verifier::CertStore carried = message.Certificates();
    std::optional<verifier::Certificate> cert = carried.FindSubject(*signer);
    if (!cert) return;
    std::optional<verifier::Certificate> issuer = carried.FindIssuerOf(*cert);
    CertDetail ignored;
    // The details are thrown away; only whether both certificates can be described counts. A
    // signature that fails here takes no number, and its time stamps and nested signatures are not
    // visited either.
    if (!issuer || !GetCertDetail(*cert, &ignored) || !GetCertDetail(*issuer, &ignored)) return;
    // Kept apart from the counter, which nested calls advance. A primary with two nested
    // signatures, the first holding one more, gives 1, then 2 and 3, then 4.
    const int number = ++*signature;
    AddTop(stores, carried, *cert, "signature", number, tops);
    AddTimeStampTops(*signer, carried, stores, number, tops);
    // The primary has depth 0, so nesting is followed down to depth kMaxSignatureNesting and no
    // further, which bounds the recursion.
    if (depth + 1 > verifier::kMaxSignatureNesting) return;
    for (const verifier::SignerAttribute& attribute : signer->UnauthenticatedAttributes()) {
        if (attribute.oid != verifier::kNestedSignatureOid || attribute.values.empty()) continue;
        if (auto nested = verifier::Pkcs7Message::FromDer(attribute.values.front()))
            AddSignatureTops(*nested, stores, depth + 1, signature, tops);
    }
}

}  // namespace

std::vector<ChainTop> ChainTops(const verifier::Pkcs7Message& signature,
                                const verifier::SystemStores& stores) {
    std::vector<ChainTop> tops;
    // Starts at 0 because the counter is raised before use, which makes the first described
    // signature 1.
    int number = 0;
    AddSignatureTops(signature, stores, 0, &number, &tops);
    return tops;
}

std::vector<std::string> MissingRoots(const std::vector<ChainTop>& tops) {
    std::vector<std::string> missing;
    for (const ChainTop& top : tops) {
        if (top.missingRoot.empty()) continue;
        // Compares by display name and keeps the first occurrence: missing roots A, none, A, B
        // give A, B.
        if (std::find(missing.begin(), missing.end(), top.missingRoot) == missing.end())
            missing.push_back(top.missingRoot);
    }
    return missing;
}
