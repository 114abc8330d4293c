#include "channels/BusSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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

std::string BusContext::NewInprocAddress(const char* purpose) {
    return std::string("inproc://qorclient-") + purpose + "-" + std::to_string(++addressesGiven_);
}

BusSocket::BusSocket(BusContext& context, zmq::socket_type type)
    : bus_(context), context_(context.Get()), socket_(context.Get(), type) {}

BusSocket::~BusSocket() = default;

void BusSocket::GuardAgainstPeer() {
    if (watch_) return;
    SetOption(ZMQ_MAXMSGSIZE, kFrameCeiling);
    SetOption(ZMQ_RCVHWM, kMessagesHeld);
    watch_ = std::make_unique<BusPeerWatch>(context_, socket_, bus_.NewInprocAddress("peer"));
}

void BusSocket::ReconnectWhenDropped() {
    GuardAgainstPeer();
    reconnects_ = true;
}

void BusSocket::SetOption(int option, const void* value, size_t size) {
    if (zmq_setsockopt(socket_.handle(), option, value, size) != 0) throw zmq::error_t();
}

void BusSocket::Connect(const std::string& endpoint) {
    if (connectedNow_ && endpoint == endpoint_) return;
    socket_.connect(endpoint);
    endpoint_ = endpoint;
    connectedNow_ = true;
    if (watch_) {
        const size_t colon = endpoint.rfind(':');
        watch_->ExpectPeerPort(
            static_cast<uint16_t>(std::strtoul(endpoint.c_str() + colon + 1, nullptr, 10)));
    }
}

void BusSocket::Disconnect() {
    if (!connectedNow_) return;
    zmq_disconnect(socket_.handle(), endpoint_.c_str());
    connectedNow_ = false;
    reconnectDue_ = false;
    if (watch_) watch_->Forget();
}

bool BusSocket::Send(const void* data, size_t size) {
    zmq::message_t message(size);
    if (size > 0) std::memcpy(message.data(), data, size);
    if (zmq_msg_send(message.handle(), socket_.handle(), 0) >= 0) return true;
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
}

bool BusSocket::Receive(zmq::message_t* message) {
    return watch_ ? ReceiveWatching(message) : ReceiveNow(message, 0);
}

bool BusSocket::ReceiveNow(zmq::message_t* message, int flags) {
    if (zmq_msg_recv(message->handle(), socket_.handle(), flags) >= 0) {
        midMessage_ = message->more();
        if (watch_) watch_->Delivered(message->size());
        return true;
    }
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
}

void BusSocket::ForgetDrops() {
    // A connection that ended before the request was sent may not come back
    // (the bus gives up on a peer that broke the protocol): the next Connect
    // makes a fresh one.
    if (watch_ && watch_->TakeEvents() && !midMessage_) Disconnect();
    peerDropped_ = false;
}

void BusSocket::KeepWatch() {
    if (watch_) Tend();
}

bool BusSocket::Tend() {
    if (watch_->TakeEvents()) Dropped();
    const BusPeerWatch::Look look = watch_->LookNow();
    arriving_ = look.arriving;
    // Only at a message boundary: the bus aborts the process when a pipe
    // goes away while a message is read from it. The parts of a message
    // under way are never visible, so a peer that holds too much is always
    // met there.
    if (look.held > kHeldBound && !midMessage_) {
        watch_->Forget();
        zmq_disconnect(socket_.handle(), endpoint_.c_str());  // frees what it held
        Dropped();
    }
    if (dropToAnswer_ && !midMessage_) ConnectLater();
    if (reconnectDue_ && Clock::now() >= reconnectAt_) {
        reconnectDue_ = false;
        socket_.connect(endpoint_);
    }
    return reconnects_ || !peerDropped_;
}

void BusSocket::Dropped() {
    peerDropped_ = true;
    dropToAnswer_ = reconnects_ && !endpoint_.empty();
}

// A socket that reconnects does so after a wait, so that a peer that drops
// every connection costs little.
void BusSocket::ConnectLater() {
    dropToAnswer_ = false;
    const auto lasted = Clock::now() - watch_->ConnectedAt();
    if (lasted >= std::chrono::milliseconds(kLastingConnectionMs)) drops_ = 0;
    const long waitMs =
        std::min<long>(kLastReconnectMs, long{kFirstReconnectMs} << std::min(drops_, 10));
    ++drops_;
    // Gone already after a protocol break; otherwise the bus would connect
    // again by itself, at once.
    zmq_disconnect(socket_.handle(), endpoint_.c_str());
    reconnectDue_ = true;
    reconnectAt_ = Clock::now() + std::chrono::milliseconds(waitMs);
}

long BusSocket::NextWaitMs(long untilDeadlineMs) const {
    long waitMs = untilDeadlineMs;  // -1: no deadline
    auto atMost = [&waitMs](long ms) { waitMs = waitMs < 0 ? ms : std::min(waitMs, ms); };
    // While bytes come the connection is looked at often; while it is quiet
    // the wait ends when it stirs (below), and now and then regardless.
    atMost(arriving_ ? kLookIntervalMs : kQuietLookMs);
    if (reconnectDue_) {
        const auto untilReconnect =
            std::chrono::duration_cast<std::chrono::milliseconds>(reconnectAt_ - Clock::now());
        atMost(std::max<long>(0, static_cast<long>(untilReconnect.count())));
    }
    return waitMs;
}

// The receive time-out as one wait, broken into short looks at the peer.
bool BusSocket::ReceiveWatching(zmq::message_t* message) {
    const int timeoutMs = socket_.get(zmq::sockopt::rcvtimeo);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ReceiveNow(message, ZMQ_DONTWAIT)) return true;
        if (!Tend()) return false;
        long untilDeadlineMs = -1;  // no time-out set: wait for ever
        if (timeoutMs >= 0) {
            untilDeadlineMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (untilDeadlineMs <= 0) return false;
        }
        const platform::NativeHandle descriptor = watch_->Descriptor();
        zmq_pollitem_t items[] = {{socket_.handle(), 0, ZMQ_POLLIN, 0},
                                  {watch_->EventHandle(), 0, ZMQ_POLLIN, 0},
                                  {nullptr, static_cast<zmq_fd_t>(descriptor), ZMQ_POLLIN, 0}};
        // The descriptor itself only while it is quiet: bytes that start to
        // come end the wait; while they keep coming the short wait serves.
        const int count = (descriptor >= 0 && !arriving_) ? 3 : 2;
        if (zmq_poll(items, count, NextWaitMs(untilDeadlineMs)) < 0) throw zmq::error_t();
    }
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
