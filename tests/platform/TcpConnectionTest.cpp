// A TCP socket's receive counts and ends, read from outside its data: on a
// loopback pair, what was sent arrives and stays unread until it is read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/TcpConnection.h"

namespace {

// Checks what the platform reports about a TCP socket against sockets the test makes itself.
// LoopbackPair listens on a loopback port, connects a client and accepts the other end, all in one
// thread. It throws nothing when a step fails but leaves server at -1, so the tests that need the
// connection assert on server first. They then compare the counts before and after a partial read,
// and what the two ends say of each other.
struct LoopbackPair {
    int listener = -1, client = -1, server = -1;
    uint16_t port = 0;
    LoopbackPair() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(where);
        // The port in the address is still 0, so the kernel picks a free one; getsockname writes
        // it back into the same struct, which connect then uses as its target.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0)
            return;
        port = ntohs(where.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel finishes the handshake from the listen queue, so connect returns before
        // accept4 is called and one thread can play both sides.
        if (::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0) return;
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair() {
        for (int fd : {listener, client, server})
            if (fd >= 0) ::close(fd);
    }
};

TEST(TcpConnection, CountsWhatArrivedAndWhatIsStillUnread) {
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    const std::string bytes(10000, 'x');
    ASSERT_EQ(::send(pair.client, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    std::optional<platform::TcpReceiveCount> count;
    // Up to 200 tries a millisecond apart. If the bytes are still short after that, the last
    // reading is kept and the expectations below show it.
    for (int i = 0; i < 200; ++i) {  // loopback delivers at once, but not synchronously
        count = platform::ReadTcpReceiveCount(pair.server);
        if (count && count->unread == bytes.size()) break;
        ::usleep(1000);
    }
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->arrived, bytes.size());
    EXPECT_EQ(count->unread, bytes.size());

    char buffer[4000];
    // MSG_WAITALL waits for the full 4000 bytes. A shorter read would leave the unread count open;
    // this way it must be 10000 - 4000 = 6000 while the arrived count stays at 10000.
    ASSERT_EQ(::recv(pair.server, buffer, sizeof(buffer), MSG_WAITALL),
              static_cast<ssize_t>(sizeof(buffer)));
    count = platform::ReadTcpReceiveCount(pair.server);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->arrived, bytes.size());
    EXPECT_EQ(count->unread, bytes.size() - sizeof(buffer));
}

TEST(TcpConnection, EndsNameBothSidesOfTheConnection) {
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    const auto client = platform::ReadTcpEnds(pair.client);
    const auto server = platform::ReadTcpEnds(pair.server);
    ASSERT_TRUE(client && server);
    EXPECT_EQ(client->peerAddress, 0x7F000001u);
    EXPECT_EQ(client->peerPort, pair.port);
    EXPECT_EQ(server->localPort, pair.port);
    // The client's own port is picked by the kernel at connect, so it can only be checked by the
    // two ends agreeing.
    EXPECT_EQ(server->peerPort, client->localPort);
    EXPECT_FALSE(*client == *server);
}

TEST(TcpConnection, WhatIsNoConnectedTcpSocketHasNoCounts) {
    LoopbackPair pair;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int datagram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int fd : {pipeFds[0], datagram, -1}) {
        EXPECT_FALSE(platform::ReadTcpReceiveCount(fd).has_value()) << fd;
        EXPECT_FALSE(platform::ReadTcpEnds(fd).has_value()) << fd;
    }
    EXPECT_FALSE(platform::ReadTcpEnds(pair.listener).has_value());  // no peer
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::close(datagram);
}

}  // namespace
