#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <zmq.hpp>

// The log module's data slots: each an optional DEALER socket, connected to the
// slot's endpoint under the slot's identity, that carries every write as one
// frame. One bus context serves all slots; it is made by the first start and
// ended by Shutdown (or the destructor, when the module is unloaded).
class DataSlots {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr int kSendTimeoutMs = 2000;
    // Room for a burst of 100 000 records while the receiver catches up.
    static constexpr int kSendHighWaterMark = 200000;
    // Time given to queued records at close before they are dropped.
    static constexpr int kLingerMs = 1000;

    DataSlots() = default;
    ~DataSlots() { Shutdown(); }
    DataSlots(const DataSlots&) = delete;
    DataSlots& operator=(const DataSlots&) = delete;

    // Each returns true on success; none of them throws.
    bool Start(const std::string& endpoint, const std::string& identity, int32_t slot);
    bool Write(const char* data, size_t length, int32_t slot);
    bool Close(int32_t slot);
    // Closes every slot and ends the context.
    void Shutdown();
    // Whether any slot holds a socket.
    bool AnyStarted();

    static bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }

private:
    struct Slot {
        std::mutex mutex;  // a socket serves one thread at a time
        std::unique_ptr<zmq::socket_t> socket;
    };

    zmq::context_t& Context();  // caller holds contextMutex_

    // Lock order: contextMutex_ before any slot's mutex.
    std::mutex contextMutex_;
    std::unique_ptr<zmq::context_t> context_;
    std::array<Slot, kSlotCount> slots_;
};
