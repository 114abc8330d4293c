#include "standins/logmodule/DataSlots.h"

#include <climits>

zmq::context_t& DataSlots::Context() {
    if (!context_) context_ = std::make_unique<zmq::context_t>(1);
    return *context_;
}

bool DataSlots::Start(const std::string& endpoint, const std::string& identity, int32_t slot) {
    if (!IsValidSlot(slot) || identity.size() > UCHAR_MAX) return false;
    // The bus reads the endpoint as a C string: a zero byte would cut it short.
    if (endpoint.find('\0') != std::string::npos) return false;
    try {
        std::lock_guard<std::mutex> contextLock(contextMutex_);
        auto socket = std::make_unique<zmq::socket_t>(Context(), zmq::socket_type::dealer);
        socket->set(zmq::sockopt::linger, kLingerMs);
        socket->set(zmq::sockopt::sndtimeo, kSendTimeoutMs);
        socket->set(zmq::sockopt::sndhwm, kSendHighWaterMark);
        // An empty identity leaves the bus to pick one.
        if (!identity.empty()) socket->set(zmq::sockopt::routing_id, zmq::buffer(identity));
        socket->connect(endpoint);
        std::lock_guard<std::mutex> slotLock(slots_[slot].mutex);
        slots_[slot].socket = std::move(socket);  // a started slot restarts
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DataSlots::Write(const char* data, size_t length, int32_t slot) {
    if (!IsValidSlot(slot) || (data == nullptr && length > 0)) return false;
    Slot& target = slots_[slot];
    std::lock_guard<std::mutex> lock(target.mutex);
    if (!target.socket) return false;
    try {
        auto sent = target.socket->send(zmq::const_buffer(data, length), zmq::send_flags::none);
        return sent.has_value();  // empty: the send timed out
    } catch (const std::exception&) {
        return false;
    }
}

bool DataSlots::Close(int32_t slot) {
    if (!IsValidSlot(slot)) return false;
    std::lock_guard<std::mutex> lock(slots_[slot].mutex);
    slots_[slot].socket.reset();
    return true;
}

void DataSlots::Shutdown() {
    std::lock_guard<std::mutex> contextLock(contextMutex_);
    for (Slot& slot : slots_) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.socket.reset();
    }
    // Waits at most the sockets' linger for queued records.
    context_.reset();
}

bool DataSlots::AnyStarted() {
    for (Slot& slot : slots_) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.socket) return true;
    }
    return false;
}
