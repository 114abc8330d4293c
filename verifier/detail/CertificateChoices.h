#pragma once
// The pass of Pkcs7Message::FromDer that makes a signature PKCS #7 can decode.
#if !defined(QORCLIENT_VERIFIER_INTERNALS)
#error "verifier/detail/ is the verifier's own: include the headers of verifier/"
#endif

#include <cstdint>
#include <optional>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

// ContentInfo { contentType, [0] EXPLICIT SignedData } re-encoded with the
// certificate choices other than X.509 certificates (SEQUENCE) left out of
// SignedData's certificates. nullopt when there is nothing to leave out or the
// bytes are not such a structure.
std::optional<std::vector<uint8_t>> WithoutOtherCertificateChoices(ByteView der);

}  // namespace verifier
