#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/BusSocket.h"
#include "encoding/CUnSerializeRegister.h"

// The two ends of the registration exchange and the request socket's
// settings, shared by the registration client and the doctor so that both
// send the same bytes and read a reply the same way.

// The sealed request: a header of kind 1 and the body "ID", "Version",
// sealed under the name token of "register". False, `frame` untouched, when
// it cannot be encoded or sealed.
bool BuildRegistrationRequest(const std::string& id, const std::string& version,
                              std::string* frame);

enum class ReplyReading {
    Decoded,        // `decoder` holds the reply
    DoesNotOpen,    // not sealed with the shared key and nonce (or over the frame limit)
    DoesNotDecode,  // opened, but no registration reply
};
// Opens `frame` under the name token of "register" and decodes it with
// `decoder`. A frame that does not open leaves the decoder as it was.
ReplyReading ReadRegistrationReply(const uint8_t* frame, size_t size,
                                   CUnSerializeRegister* decoder);

// The request socket's settings: send and reply each waited for at most
// `boundMs`, nothing left queued at the end, the peer guarded against
// (BusSocket::GuardAgainstPeer). False when the socket refuses one.
bool PrepareRequestSocket(BusSocket& socket, int boundMs) noexcept;
