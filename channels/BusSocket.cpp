#include "channels/BusSocket.h"

#include <cerrno>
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

BusSocket::BusSocket(BusContext& context, zmq::socket_type type) : socket_(context.Get(), type) {}

void BusSocket::SetOption(int option, const void* value, size_t size) {
    if (zmq_setsockopt(socket_.handle(), option, value, size) != 0) throw zmq::error_t();
}

void BusSocket::Connect(const std::string& endpoint) { socket_.connect(endpoint); }

bool BusSocket::Send(const void* data, size_t size) {
    zmq::message_t message(size);
    if (size > 0) std::memcpy(message.data(), data, size);
    if (zmq_msg_send(message.handle(), socket_.handle(), 0) >= 0) return true;
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
}

bool BusSocket::Receive(zmq::message_t* message) {
    if (zmq_msg_recv(message->handle(), socket_.handle(), 0) >= 0) return true;
    if (zmq_errno() == EAGAIN) return false;
    throw zmq::error_t();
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
