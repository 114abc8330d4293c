#include "platform/TcpConnection.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

std::optional<TcpReceiveCount> ReadTcpReceiveCount(NativeHandle socket) noexcept {
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
    // A kernel older than the field fills less of the record.
    if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
        return std::nullopt;
    int unread = 0;
    if (::ioctl(socket, SIOCINQ, &unread) != 0 || unread < 0) return std::nullopt;
    TcpReceiveCount count;
    count.arrived = info.tcpi_bytes_received;
    count.unread = static_cast<uint64_t>(unread);
    return count;
}

std::optional<TcpEnds> ReadTcpEnds(NativeHandle socket) noexcept {
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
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
