#include "tests/e2e/HostileZmtpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr int kTickMs = 50;  // how often a wait looks at the stop flag
constexpr size_t kEndlessFrame = 32000;
// The other side's greeting (64 bytes), its READY command and the first
// frame it sends (a subscription, or a request) come to more than this.
constexpr size_t kPeerOpening = 95;

// The greeting of ZMTP 3.0 with the NULL mechanism, as a client.
std::string Greeting() {
    std::string g(64, '\0');
    g[0] = '\xFF';
    g[9] = '\x7F';
    g[10] = 3;  // version 3.0
    g.replace(12, 4, "NULL");
    return g;
}

// READY with the one property a peer checks: which kind of socket we are.
std::string Ready(const std::string& socketType) {
    std::string body = "\x05READY";
    body += '\x0B';
    body += "Socket-Type";
    const uint32_t size = htonl(static_cast<uint32_t>(socketType.size()));
    body.append(reinterpret_cast<const char*>(&size), 4);
    body += socketType;
    return std::string("\x04", 1) + static_cast<char>(body.size()) + body;
}

// A long frame's header: flags, then the size as 8 bytes, most significant first.
std::string LongHeader(bool more, uint64_t size) {
    std::string h(1, static_cast<char>(0x02 | (more ? 0x01 : 0x00)));
    for (int shift = 56; shift >= 0; shift -= 8) h += static_cast<char>((size >> shift) & 0xFF);
    return h;
}

bool WaitFor(int fd, short events, int ms) {
    pollfd item{fd, events, 0};
    return ::poll(&item, 1, ms) > 0 && (item.revents & (events | POLLHUP | POLLERR)) != 0;
}

}  // namespace

HostileZmtpPeer::HostileZmtpPeer(const std::string& socketType, Conduct conduct)
    : socketType_(socketType), conduct_(conduct) {
    for (int attempt = 0; attempt < 50 && listener_ < 0; ++attempt) {
        const int port = FreePort();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 &&
            ::listen(fd, 16) == 0) {
            listener_ = fd;
            port_ = port;
        } else {
            ::close(fd);
        }
    }
    if (listener_ < 0) throw std::runtime_error("hostile peer: cannot listen");
    thread_ = std::thread([this] { Run(); });
}

HostileZmtpPeer::~HostileZmtpPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void HostileZmtpPeer::SetConduct(Conduct conduct, int relayPort) {
    relayPort_ = relayPort;
    conduct_ = conduct;
}

void HostileZmtpPeer::Run() {
    while (!stop_) {
        if (!WaitFor(listener_, POLLIN, kTickMs)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        Serve(connection);
        ::close(connection);
    }
}

void HostileZmtpPeer::Serve(int connection) {
    const Conduct conduct = conduct_.load();
    if (conduct == Conduct::Relay) return RelayTo(connection, relayPort_.load());
    if (!Handshake(connection)) return;
    if (conduct == Conduct::EndlessMessage) return SendEndless(connection);
    SendOversizeHeader(connection);
}

bool HostileZmtpPeer::SendAll(int connection, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        if (!WaitFor(connection, POLLOUT, kTickMs)) continue;
        const ssize_t n = ::send(connection, bytes.data() + done, bytes.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
        bytesSent_ += static_cast<uint64_t>(n);
    }
    return done == bytes.size();
}

// Our greeting and READY, then the other side's opening is read and dropped.
bool HostileZmtpPeer::Handshake(int connection) {
    if (!SendAll(connection, Greeting() + Ready(socketType_))) return false;
    size_t read = 0;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read < kPeerOpening && !stop_ && std::chrono::steady_clock::now() < until) {
        if (!WaitFor(connection, POLLIN, kTickMs)) continue;
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) return false;
        if (n > 0) read += static_cast<size_t>(n);
    }
    return read >= kPeerOpening;
}

// A reply starts with its empty delimiter; a publication with the topic,
// which nothing checks before the message is whole.
void HostileZmtpPeer::SendEndless(int connection) {
    if (!SendAll(connection, std::string("\x01\x00", 2))) return;
    const std::string frame = LongHeader(true, kEndlessFrame) + std::string(kEndlessFrame, 'E');
    while (!stop_ && SendAll(connection, frame)) {
    }
}

void HostileZmtpPeer::SendOversizeHeader(int connection) {
    if (!SendAll(connection, LongHeader(false, uint64_t{1} << 30))) return;
    char buffer[4096];
    while (!stop_) {  // until the other side hangs up
        if (!WaitFor(connection, POLLIN, kTickMs)) continue;
        if (::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT) == 0) return;
    }
}

void HostileZmtpPeer::RelayTo(int connection, int port) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0) {
        ::close(upstream);
        return;
    }
    char buffer[65536];
    while (!stop_) {
        pollfd items[] = {{connection, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(items, 2, kTickMs) <= 0) continue;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if (items[i].revents == 0) continue;
            const int from = items[i].fd, to = i == 0 ? upstream : connection;
            const ssize_t n = ::recv(from, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) continue;
            ended = n <= 0 || !SendAll(to, std::string(buffer, static_cast<size_t>(n)));
        }
        if (ended) break;
    }
    ::close(upstream);
}

}  // namespace e2e
