#include "channels/BusSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kIoThreads = 1;
constexpr int kMaxSockets = 1023;
}  // namespace

BusContext::BusContext() {
    // The results of the two settings are not looked at.
    zmq_ctx_set(context_.handle(), ZMQ_IO_THREADS, kIoThreads);
    zmq_ctx_set(context_.handle(), ZMQ_MAX_SOCKETS, kMaxSockets);
}

BusSocket::BusSocket(BusContext& context, zmq::socket_type type)
    : context_(context.Get()), socket_(context.Get(), type) {}

BusSocket::~BusSocket() {
    if (drops_) zmq_socket_monitor(socket_.handle(), nullptr, 0);
}

void BusSocket::ReconnectWhenDropped() {
    if (drops_) return;
    const std::string address =
        "inproc://qorclient-drops-" + std::to_string(reinterpret_cast<uintptr_t>(this));
    if (zmq_socket_monitor(socket_.handle(), address.c_str(), ZMQ_EVENT_DISCONNECTED) != 0)
        throw zmq::error_t();
    auto drops = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::pair);
    drops->connect(address);
    drops_ = std::move(drops);
}

void BusSocket::SetOption(int option, const void* value, size_t size) {
    if (zmq_setsockopt(socket_.handle(), option, value, size) != 0) throw zmq::error_t();
}

void BusSocket::Connect(const std::string& endpoint) {
    socket_.connect(endpoint);
    endpoint_ = endpoint;
}

bool BusSocket::Send(const void* data, size_t size) {
    zmq::message_t message(size);
    if (size > 0) std::memcpy(message.data(), data, size);
    if (zmq_msg_send(message.handle(), socket_.handle(), 0) >= 0) return true;
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
}

bool BusSocket::Receive(zmq::message_t* message) {
    return drops_ ? ReceiveWatchingDrops(message) : ReceiveNow(message, 0);
}

bool BusSocket::ReceiveNow(zmq::message_t* message, int flags) {
    if (zmq_msg_recv(message->handle(), socket_.handle(), flags) >= 0) {
        midMessage_ = message->more();
        return true;
    }
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
}

// The receive time-out as one wait that a dropped connection interrupts: the
// drop is answered by connecting again, and the wait goes on.
bool BusSocket::ReceiveWatchingDrops(zmq::message_t* message) {
    using Clock = std::chrono::steady_clock;
    const int timeoutMs = socket_.get(zmq::sockopt::rcvtimeo);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ReceiveNow(message, ZMQ_DONTWAIT)) return true;
        long waitMs = -1;  // no time-out set: wait for ever
        if (timeoutMs >= 0) {
            waitMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (waitMs <= 0) return false;
        }
        // Only at a message boundary and with nothing left to read: the bus
        // aborts the process when a pipe goes away while it is read from.
        zmq_pollitem_t items[] = {{socket_.handle(), 0, ZMQ_POLLIN, 0},
                                  {drops_->handle(), 0, ZMQ_POLLIN, 0}};
        if (zmq_poll(items, midMessage_ ? 1 : 2, waitMs) < 0) throw zmq::error_t();
        if (items[0].revents & ZMQ_POLLIN) continue;
        if (!midMessage_ && (items[1].revents & ZMQ_POLLIN)) ConnectAgain();
    }
}

void BusSocket::ConnectAgain() {
    // Each event is two frames: event number and value, then the endpoint.
    for (zmq::message_t part; drops_->recv(part, zmq::recv_flags::dontwait);) {
    }
    if (endpoint_.empty()) return;
    zmq_disconnect(socket_.handle(), endpoint_.c_str());  // gone already after a protocol break
    socket_.connect(endpoint_);
}

BusEndpoint BusEndpoint::Create(zmq::socket_type type) noexcept {
    BusEndpoint endpoint;
    try {
        endpoint.context = std::make_unique<BusContext>();
        endpoint.socket = std::make_unique<BusSocket>(*endpoint.context, type);
    } catch (...) {
        endpoint.socket.reset();
        endpoint.context.reset();
    }
    return endpoint;
}

BusEndpoint& BusEndpoint::operator=(BusEndpoint&& other) noexcept {
    if (this != &other) {
        socket.reset();
        context.reset();
        socket = std::move(other.socket);
        context = std::move(other.context);
    }
    return *this;
}

BusEndpoint::~BusEndpoint() {
    socket.reset();
    context.reset();
}
