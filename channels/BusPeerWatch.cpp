#include "channels/BusPeerWatch.h"

#include <cstring>

namespace {
// The greeting and the handshake's commands come before any frame is handed
// over; a few kilobytes cover them.
constexpr uint64_t kHandshakeAllowance = 4096;
// A frame's header is two bytes up to 255 bytes and nine beyond; counting
// nine for every frame also covers the empty delimiter a request socket
// strips from each reply.
constexpr uint64_t kFrameHeaderAllowance = 9;
constexpr uint32_t kLoopback = 0x7F000001;
}  // namespace

BusPeerWatch::BusPeerWatch(zmq::context_t& context, zmq::socket_t& socket,
                           const std::string& address)
    : watched_(socket), events_(context, zmq::socket_type::pair) {
    if (zmq_socket_monitor(socket.handle(), address.c_str(),
                           ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED) != 0)
        throw zmq::error_t();
    events_.set(zmq::sockopt::linger, 0);
    events_.connect(address);
}

BusPeerWatch::~BusPeerWatch() { zmq_socket_monitor(watched_.handle(), nullptr, 0); }

bool BusPeerWatch::TakeEvents() {
    bool lost = false;
    // Each event is two frames: the event number and its value, then the
    // endpoint. For both events watched the value is the descriptor.
    for (zmq::message_t head; events_.recv(head, zmq::recv_flags::dontwait);) {
        uint16_t event = 0;
        uint32_t value = 0;
        if (head.size() >= 6) {
            std::memcpy(&event, head.data(), 2);
            std::memcpy(&value, static_cast<const uint8_t*>(head.data()) + 2, 4);
        }
        for (bool more = head.more(); more;) {
            zmq::message_t part;
            if (!events_.recv(part, zmq::recv_flags::dontwait)) break;
            more = part.more();
        }
        const auto descriptor = static_cast<platform::NativeHandle>(static_cast<int32_t>(value));
        if (event == ZMQ_EVENT_CONNECTED) Connected(descriptor);
        // An older connection's end (one this side ended itself) is passed over.
        if (event == ZMQ_EVENT_DISCONNECTED && descriptor == descriptor_) {
            descriptor_ = -1;
            lost = true;
        }
    }
    return lost;
}

void BusPeerWatch::Connected(platform::NativeHandle descriptor) {
    descriptor_ = descriptor;  // its end, when it comes, is this connection's
    connectedAt_ = Clock::now();
    delivered_ = 0;
    lastArrived_ = 0;
    // Gone already, or its number taken by something else of the host's:
    // not looked at, rather than looking at the wrong thing.
    const std::optional<platform::TcpEnds> ends = platform::ReadTcpEnds(descriptor);
    recognised_ = ends && ends->peerAddress == kLoopback && ends->peerPort == peerPort_;
    if (recognised_) ends_ = *ends;
}

void BusPeerWatch::Delivered(size_t size) { delivered_ += size + kFrameHeaderAllowance; }

BusPeerWatch::Look BusPeerWatch::LookNow() {
    Look look;
    if (descriptor_ < 0 || !recognised_) return look;
    const std::optional<platform::TcpEnds> ends = platform::ReadTcpEnds(descriptor_);
    if (!ends || !(*ends == ends_)) return look;
    const std::optional<platform::TcpReceiveCount> count =
        platform::ReadTcpReceiveCount(descriptor_);
    if (!count || count->unread > count->arrived) return look;
    look.arriving = count->arrived != lastArrived_;
    lastArrived_ = count->arrived;
    const uint64_t read = count->arrived - count->unread;
    const uint64_t accounted = delivered_ + kHandshakeAllowance;
    look.held = read > accounted ? read - accounted : 0;
    return look;
}
