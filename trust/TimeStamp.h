#pragma once
#include <cstdint>

#include "platform/LocalTime.h"
#include "verifier/SignerInfo.h"

// Finds the first primitive element of kind `wantedTag` (the identifier byte
// without its two class bits) in a DER area by a depth-first walk that enters
// SEQUENCE, SET and the context-specific constructed tags 0 to 4. True with the
// offset and length of its content; false when there is none or the walk meets
// a malformed or unexpected element first.
bool FindDerElement(uint32_t wantedTag, const uint8_t* data, uint32_t length, uint32_t* offset,
                    uint32_t* contentLength);

// Writes the local time of the signer's time stamp into `time` when one of its
// unauthenticated attributes carries one (a PKCS #9 counter-signature's
// signing time, or an RFC 3161 token's genTime in DER form; a later attribute
// wins) and leaves `time` as it was otherwise. Always true.
bool GetTimeStampTime(const verifier::SignerInfo& signer, platform::SystemTime* time);

// Writes the local time of the first signing-time attribute of a counter-signer
// into `time`; false when there is none or it does not decode.
bool GetSigningTime(const verifier::SignerInfo& counterSigner, platform::SystemTime* time);
