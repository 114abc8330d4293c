#pragma once
#include "verifier/CertStore.h"

namespace verifier {

// The stores that verification trusts and distrusts: "ROOT" (trust anchors),
// "CA" (intermediates that may complete a chain) and "Disallowed" (explicitly
// distrusted). A missing store is empty.
struct TrustAnchors {
    CertStore roots;
    CertStore intermediates;
    CertStore disallowed;

    static TrustAnchors LoadSystem();
};

}  // namespace verifier
