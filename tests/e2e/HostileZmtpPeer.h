#pragma once
// A peer of the tests' own that speaks just enough ZMTP 3.0 (the NULL
// mechanism) to be taken for a publisher or a reply socket, and then
// misbehaves in a way the bus library itself would never send. It runs on a
// thread of its own and listens on 127.0.0.1.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace e2e {

class HostileZmtpPeer {
public:
    enum class Conduct {
        // After the handshake: 32000-byte frames with MORE set, without end.
        EndlessMessage,
        // After the handshake: one frame header announcing a gibibyte.
        OversizeFrame,
        // Each connection passed through, byte for byte, to RelayPort: a peer
        // that behaves.
        Relay,
    };

    // `socketType` is what the handshake claims ("PUB", "REP").
    HostileZmtpPeer(const std::string& socketType, Conduct conduct);
    ~HostileZmtpPeer();
    HostileZmtpPeer(const HostileZmtpPeer&) = delete;
    HostileZmtpPeer& operator=(const HostileZmtpPeer&) = delete;

    int Port() const { return port_; }
    // For the connections accepted from now on.
    void SetConduct(Conduct conduct, int relayPort = 0);
    int Connections() const { return connections_.load(); }
    uint64_t BytesSent() const { return bytesSent_.load(); }

private:
    void Run();
    void Serve(int connection);
    bool Handshake(int connection);
    void SendEndless(int connection);
    void SendOversizeHeader(int connection);
    void RelayTo(int connection, int port);
    bool SendAll(int connection, const std::string& bytes);

    std::string socketType_;
    std::atomic<Conduct> conduct_;
    std::atomic<int> relayPort_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<uint64_t> bytesSent_{0};
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace e2e
