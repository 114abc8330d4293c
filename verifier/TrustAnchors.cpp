/*
 * Loads the system stores and passes on just their anchors.
 */
#include "verifier/TrustAnchors.h"

#include "verifier/SystemStores.h"

namespace verifier {

TrustAnchors TrustAnchors::LoadSystem() { return SystemStores::Load().Anchors(); }

}  // namespace verifier
