#pragma once
#include <string>
#include <vector>

#include "verifier/Pkcs7Message.h"
#include "verifier/SystemStores.h"

// The top of one certificate chain as the signature and the stores complete
// it, beside the records' "issuer's issuer" fields (which the record form
// defines as the issuer named by the signer's issuer, an intermediate on a
// longer chain).
struct ChainTop {
    std::string name;    // display name of the last certificate reached (UTF-8)
    std::string serial;  // its serial in the records' hex text
    std::string store;   // "ROOT", "CA"... where it lies, or "signature" (carried only)
    // The root that ROOT lacks for this chain: the top itself when it is a
    // root (self-issued) outside ROOT, its issuer when nothing carries that
    // issuer; empty when the chain ends at a root in ROOT.
    std::string missingRoot;
    std::string part;   // "signature", "time-stamp" or "counter-signature"
    int signature = 0;  // 1 the primary, then nested ones in record order
};

// The chain tops of a decoded signature: for each signature that is
// described (record order), its signer's chain, then the chains of its time
// stamps' signers. Issuers are looked for in ROOT, then CA, then what the
// signature (or the token) carries.
std::vector<ChainTop> ChainTops(const verifier::Pkcs7Message& signature,
                                const verifier::SystemStores& stores);

// Every root that ROOT lacks for a chain, each once, in chain order.
std::vector<std::string> MissingRoots(const std::vector<ChainTop>& tops);
