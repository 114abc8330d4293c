#pragma once
#include <cstdint>
#include <optional>

#include "platform/NativeHandle.h"

namespace platform {

// What the system counts of one connected TCP socket, read without touching
// its data: a socket that another library reads can be watched this way.
struct TcpReceiveCount {
    uint64_t arrived = 0;  // bytes the peer sent that reached this end
    uint64_t unread = 0;   // of those, still in the system's receive queue
};

// Both ends of a connected IPv4 socket, to recognise the connection again
// (a descriptor number is reused once its socket is closed).
struct TcpEnds {
    uint32_t localAddress = 0;  // host byte order
    uint16_t localPort = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    bool operator==(const TcpEnds& other) const {
        return localAddress == other.localAddress && localPort == other.localPort &&
               peerAddress == other.peerAddress && peerPort == other.peerPort;
    }
};

// Empty when `socket` is no connected TCP socket or the system does not tell
// (Windows before the TCP_INFO control, Linux before 4.1).
std::optional<TcpReceiveCount> ReadTcpReceiveCount(NativeHandle socket) noexcept;
std::optional<TcpEnds> ReadTcpEnds(NativeHandle socket) noexcept;

}  // namespace platform
