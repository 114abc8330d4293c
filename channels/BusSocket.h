#pragma once
#include <cstddef>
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
    void Connect(const std::string& endpoint);
    bool Send(const void* data, size_t size);
    bool Receive(zmq::message_t* message);
    void Close() { socket_.close(); }

private:
    zmq::socket_t socket_;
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
