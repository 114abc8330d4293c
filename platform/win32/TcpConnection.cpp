// The counts come from the TCP_INFO control (Windows 10 version 1703 and
// later); where it is refused (an older system, Wine), there are none and the
// caller goes without its check, as it does on an old Linux.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003  // the first system with the control's record
#endif
#include "platform/TcpConnection.h"

// winsock2.h first: the other two build on it.
#include <winsock2.h>
// (kept apart so that sorting leaves the order)
#include <mstcpip.h>

namespace platform {

std::optional<TcpReceiveCount> ReadTcpReceiveCount(NativeHandle socket) noexcept {
    const SOCKET s = static_cast<SOCKET>(socket);
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_TCP_INFO, &version, sizeof(version), &info, sizeof(info), &returned,
                 nullptr, nullptr) != 0 ||
        returned < sizeof(info))
        return std::nullopt;
    u_long unread = 0;
    if (ioctlsocket(s, FIONREAD, &unread) != 0) return std::nullopt;
    TcpReceiveCount count;
    count.arrived = info.BytesIn;
    count.unread = unread;
    return count;
}

std::optional<TcpEnds> ReadTcpEnds(NativeHandle socket) noexcept {
    const SOCKET s = static_cast<SOCKET>(socket);
    sockaddr_in local{}, peer{};
    int localSize = sizeof(local), peerSize = sizeof(peer);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
        return std::nullopt;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return std::nullopt;
    TcpEnds ends;
    ends.localAddress = ntohl(local.sin_addr.s_addr);
    ends.localPort = ntohs(local.sin_port);
    ends.peerAddress = ntohl(peer.sin_addr.s_addr);
    ends.peerPort = ntohs(peer.sin_port);
    return ends;
}

}  // namespace platform
