// A log module for the adapter's tests that judges every buffer it is handed:
// 64-byte aligned, zero from the message's end to byte 32768, the message
// itself all one marker byte (0xA0 + slot), and a buffer of its own per slot.
// Counts go to atomics the test reads through buffercheck_counts.
#include <atomic>
#include <cstdint>

#include "logmodule/IpcLogModuleAbi.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kBufferBytes = 32768;

std::atomic<int32_t> writes{0};
std::atomic<int32_t> misaligned{0};
std::atomic<int32_t> dirtyTail{0};
std::atomic<int32_t> foreignBytes{0};
std::atomic<int32_t> sharedBuffer{0};
std::atomic<uintptr_t> bufferOfSlot[2] = {{0}, {0}};

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char* data, int32_t length,
                                                        int32_t slot) {
    ++writes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (reinterpret_cast<uintptr_t>(bytes) % 64 != 0) ++misaligned;
    for (int32_t i = length; i < kBufferBytes; ++i) {
        if (bytes[i] != 0) {
            ++dirtyTail;
            break;
        }
    }
    const auto marker = static_cast<uint8_t>(0xA0 + slot);
    for (int32_t i = 0; i < length; ++i) {
        if (bytes[i] != marker) {
            ++foreignBytes;
            break;
        }
    }
    if (slot == 0 || slot == 1) {
        bufferOfSlot[slot] = reinterpret_cast<uintptr_t>(bytes);
        if (bufferOfSlot[0] == bufferOfSlot[1]) ++sharedBuffer;
    }
    return 0;
}

// writes, misaligned, dirty tails, foreign bytes, shared buffers.
QOR_MODULE_EXPORT void buffercheck_counts(int32_t* out5) {
    out5[0] = writes;
    out5[1] = misaligned;
    out5[2] = dirtyTail;
    out5[3] = foreignBytes;
    out5[4] = sharedBuffer;
}
