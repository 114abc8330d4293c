#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <zmq.hpp>

#include "channels/BusPeerWatch.h"

// A bus context of a client's own: one I/O thread, at most 1023 sockets.
class BusContext {
public:
    BusContext();  // throws zmq::error_t when no context can be made
    zmq::context_t& Get() { return context_; }
    // Makes every blocking call on this context's sockets return at once
    // (ETERM); safe from any thread.
    void Shutdown() noexcept { context_.shutdown(); }
    // An in-process address no other socket of this context has had: a
    // monitor's address stays taken until the bus has closed its socket,
    // after the socket that asked for it is gone.
    std::string NewInprocAddress(const char* purpose);

private:
    zmq::context_t context_;
    uint64_t addressesGiven_ = 0;
};

// One socket on a BusContext. Send and receive pass flags 0 and wait; EAGAIN
// (a time-out) is false, every other failure a zmq::error_t.
class BusSocket {
public:
    // The bus reads a frame up to this size and hands it over, so the client
    // refuses one over its own frame limit and the frames behind it still
    // come; a larger one ends the connection unread (the bus cannot skip a
    // frame).
    static constexpr int64_t kFrameCeiling = 256 * 1024;
    // Whole messages the bus keeps for the client before it stops reading.
    static constexpr int kMessagesHeld = 4;
    // More than this held for a peer, arrived but not handed over, is no
    // peer of ours: kMessagesHeld whole messages of two frames at the
    // ceiling, and one under way, stay below it.
    static constexpr uint64_t kHeldBound = 4u << 20;
    // How often the connection is looked at while bytes arrive, and at the
    // latest while it is quiet (bytes that start to come end that wait).
    static constexpr int kLookIntervalMs = 5;
    static constexpr int kQuietLookMs = 250;
    // Connecting again after a drop: the first wait, doubled per drop up to
    // the last, and back to the first once a connection lasted.
    static constexpr int kFirstReconnectMs = 100;
    static constexpr int kLastReconnectMs = 2000;
    static constexpr int kLastingConnectionMs = 10000;

    BusSocket(BusContext& context, zmq::socket_type type);  // throws zmq::error_t

    void SetOption(int option, const void* value, size_t size);
    void SetOption(int option, int value) { SetOption(option, &value, sizeof(value)); }
    void SetOption(int option, int64_t value) { SetOption(option, &value, sizeof(value)); }
    // Frames up to kFrameCeiling, kMessagesHeld messages held, and the peer
    // watched: a connection whose peer makes the bus hold more than
    // kHeldBound is ended. Set before connecting.
    void GuardAgainstPeer();
    // The bus ends a connection for good when the peer breaks the protocol (a
    // frame over the ceiling is such a break): from here on the socket
    // connects again, after a wait that grows while the drops go on. Implies
    // GuardAgainstPeer. Call before Connect.
    void ReconnectWhenDropped();
    // Connecting again to the endpoint the socket is connected to does nothing.
    void Connect(const std::string& endpoint);
    // Leaves the endpoint Connect gave; what the bus held for it goes.
    void Disconnect();
    bool Send(const void* data, size_t size);
    // Waits up to the socket's receive time-out (ZMQ_RCVTIMEO). A guarded
    // socket that does not connect again returns false as soon as its peer
    // is gone.
    bool Receive(zmq::message_t* message);
    // For a guarded socket between receives (a pause): looks at the peer and
    // connects again when that is due. Never waits.
    void KeepWatch();
    // Forgets drops seen so far: a request that follows is judged by its own.
    // After a drop the socket is disconnected, for Connect to begin afresh.
    void ForgetDrops();
    // A guarded socket's peer went away, or was sent away, since ForgetDrops.
    bool PeerDropped() const { return peerDropped_; }
    void Close() { socket_.close(); }
    ~BusSocket();

private:
    using Clock = std::chrono::steady_clock;

    bool ReceiveNow(zmq::message_t* message, int flags);
    bool ReceiveWatching(zmq::message_t* message);
    // Events, the look at the connection and a due reconnect; false when
    // the peer is gone for good.
    bool Tend();
    void Dropped();
    void ConnectLater();
    long NextWaitMs(long untilDeadlineMs) const;

    BusContext& bus_;
    zmq::context_t& context_;
    zmq::socket_t socket_;
    std::unique_ptr<BusPeerWatch> watch_;
    std::string endpoint_;
    bool connectedNow_ = false;  // to endpoint_, by Connect
    bool midMessage_ = false;    // the last frame received announced more
    bool reconnects_ = false;
    bool peerDropped_ = false;
    bool arriving_ = false;  // bytes came at the last look
    bool dropToAnswer_ = false;
    bool reconnectDue_ = false;
    Clock::time_point reconnectAt_;
    int drops_ = 0;  // in a row, each connection short-lived
};

// Builds a client's context and socket; a failure leaves both null, so the
// client is unusable and its operations return false instead of throwing.
struct BusEndpoint {
    std::unique_ptr<BusContext> context;
    std::unique_ptr<BusSocket> socket;

    bool Usable() const { return socket != nullptr; }
    static BusEndpoint Create(zmq::socket_type type) noexcept;
    // Closes the socket first, then terminates the context.
    ~BusEndpoint();
    BusEndpoint() = default;
    BusEndpoint(BusEndpoint&&) = default;
    BusEndpoint& operator=(BusEndpoint&& other) noexcept;
};
