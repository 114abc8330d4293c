#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <zmq.hpp>

#include "platform/NativeHandle.h"
#include "platform/TcpConnection.h"

// Watches the one TCP connection of a connecting bus socket from outside the
// bus: the socket's monitor names each connection's descriptor, the system
// counts what arrived on it, and the caller counts what it was handed. The
// difference is what the bus holds for that peer, which the bus itself never
// bounds while one message is under way: its high-water mark counts whole
// messages, and no part of a message is handed over before its last.
class BusPeerWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the monitor of `socket` on `address` (in-process, new to the
    // context). Throws zmq::error_t.
    BusPeerWatch(zmq::context_t& context, zmq::socket_t& socket, const std::string& address);
    ~BusPeerWatch();
    BusPeerWatch(const BusPeerWatch&) = delete;
    BusPeerWatch& operator=(const BusPeerWatch&) = delete;

    // Only a connection to 127.0.0.1 `port` is watched.
    void ExpectPeerPort(uint16_t port) { peerPort_ = port; }
    // The monitor's own socket, to wait on beside the watched one.
    void* EventHandle() { return events_.handle(); }
    // The watched connection's descriptor, to wait on; -1 while there is
    // none, or while its number may stand for something else.
    platform::NativeHandle Descriptor() const { return recognised_ ? descriptor_ : -1; }
    Clock::time_point ConnectedAt() const { return connectedAt_; }

    // Reads every queued event in order; true when the watched connection was
    // lost since the last call.
    bool TakeEvents();
    // One frame of `size` bytes handed to the caller.
    void Delivered(size_t size);
    // Forgets the connection (the caller has just ended it itself).
    void Forget() { descriptor_ = -1; }

    struct Look {
        uint64_t held = 0;      // arrived and read by the bus, not yet handed over
        bool arriving = false;  // bytes arrived since the last look
    };
    // What the system says of the connection now; nothing when it says
    // nothing (no connection, a descriptor that is no longer ours, a system
    // without the counts).
    Look LookNow();

private:
    void Connected(platform::NativeHandle descriptor);

    zmq::socket_t& watched_;
    zmq::socket_t events_;
    uint16_t peerPort_ = 0;
    platform::NativeHandle descriptor_ = -1;
    bool recognised_ = false;  // the descriptor was this connection's when it was named
    platform::TcpEnds ends_;
    Clock::time_point connectedAt_;
    uint64_t delivered_ = 0;
    uint64_t lastArrived_ = 0;
};
