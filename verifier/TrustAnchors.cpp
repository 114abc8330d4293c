#include "verifier/TrustAnchors.h"

namespace verifier {
namespace {

CertStore OpenOrEmpty(const char* name) {
    std::optional<CertStore> store = CertStore::OpenSystem(name);
    return store ? std::move(*store) : CertStore();
}

}  // namespace

TrustAnchors TrustAnchors::LoadSystem() {
    TrustAnchors anchors;
    anchors.roots = OpenOrEmpty("ROOT");
    anchors.intermediates = OpenOrEmpty("CA");
    anchors.disallowed = OpenOrEmpty("Disallowed");
    return anchors;
}

}  // namespace verifier
