#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <zmq.hpp>

// A bus context of a client's own: one I/O thread, at most 1023 sockets.
class BusContext {
public:
    BusContext();  // throws zmq::error_t when no context can be made
    zmq::context_t& Get() { return context_; }
    // Makes every blocking call on this context's sockets return at once
    // (ETERM); safe from any thread.
    void Shutdown() noexcept { context_.shutdown(); }

private:
    zmq::context_t context_;
};

// One socket on a BusContext. Send and receive pass flags 0 and wait; EAGAIN
// (a time-out) is false, every other failure a zmq::error_t.
class BusSocket {
public:
    BusSocket(BusContext& context, zmq::socket_type type);  // throws zmq::error_t

    void SetOption(int option, const void* value, size_t size);
    void SetOption(int option, int value) { SetOption(option, &value, sizeof(value)); }
    void SetOption(int option, int64_t value) { SetOption(option, &value, sizeof(value)); }
    // A peer's message over `bytes` is never read into memory: the bus drops
    // that connection instead. Set before connecting.
    void LimitMessageSize(int64_t bytes) { SetOption(ZMQ_MAXMSGSIZE, bytes); }
    // The bus ends a connection for good when the peer breaks the protocol (a
    // message over the limit is such a break): from here on Receive connects
    // again whenever the connection drops. Call before Connect.
    void ReconnectWhenDropped();
    void Connect(const std::string& endpoint);
    bool Send(const void* data, size_t size);
    // Waits up to the socket's receive time-out (ZMQ_RCVTIMEO).
    bool Receive(zmq::message_t* message);
    void Close() { socket_.close(); }
    ~BusSocket();

private:
    bool ReceiveNow(zmq::message_t* message, int flags);
    bool ReceiveWatchingDrops(zmq::message_t* message);
    void ConnectAgain();

    zmq::context_t& context_;
    zmq::socket_t socket_;
    std::unique_ptr<zmq::socket_t> drops_;  // the socket's disconnect events
    std::string endpoint_;
    bool midMessage_ = false;  // the last frame received announced more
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
