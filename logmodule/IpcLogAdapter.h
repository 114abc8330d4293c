#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"
#include "platform/DynamicLibrary.h"

// Binds the external log module from the host executable's directory and
// offers its numbered data slots to the senders.
class IpcLogAdapter {
public:
    static constexpr uint32_t kMessageLimit = 32768;
    static constexpr int32_t kPolicyStateSlot = 0;
    static constexpr int32_t kDataSlot = 1;

    IpcLogAdapter() = default;
    ~IpcLogAdapter() { UnloadModule(); }
    IpcLogAdapter(const IpcLogAdapter&) = delete;
    IpcLogAdapter& operator=(const IpcLogAdapter&) = delete;

    bool LoadModule();
    // LoadModule's work on the module file at `path` (checked, loaded, bound),
    // for a caller that chose the file itself.
    bool LoadModuleFile(const std::string& path);
    bool StartData(const std::string& endpoint, const std::string& identity, int32_t slot);
    bool WriteData(const uint8_t* message, uint32_t length, int32_t slot);
    // WriteData for a message that `fill` writes straight into the buffer the
    // module receives, so it is not built elsewhere and copied: `fill(buffer,
    // room, &length)` writes at most `room` (kMessageLimit) bytes from
    // `buffer` and sets `length`; false writes nothing to the module and the
    // call is false.
    template <typename Fill>
    bool WriteDataWith(int32_t slot, Fill&& fill) {
        using F = std::remove_reference_t<Fill>;
        return WriteFilled(
            slot,
            [](void* context, uint8_t* buffer, uint32_t room, uint32_t* length) {
                return (*static_cast<F*>(context))(buffer, room, length);
            },
            &fill);
    }
    bool UnloadModule();

    // True while an adapter closes and frees its module, on any thread: a
    // call that arrives meanwhile may come from a thread the module's close
    // waits for.
    static bool CloseUnderWay();
    // True when `address` lies in a log module that an adapter has loaded (a
    // return address there: the caller is the module's code, which must not
    // be unmapped under it).
    static bool InModuleCode(const void* address);

    // The module file LoadModule picks: "ipclogx64.dll" for a 64-bit process on
    // a 64-bit system, else "ipclog.dll".
    static std::string ModuleFileName();
    // The same rule for a process of which both facts are known (a tool
    // judging another program).
    static std::string ModuleFileNameFor(bool system64, bool underWow64);
    // The last element of a module path: the file name a debugger line names.
    static std::string FileNameOf(const std::string& path);
    // The company the module must be signed by, as GBK text.
    static std::string ExpectedSigner();
    // The host executable's directory (not this library's); nullopt when the
    // path cannot be read or does not fit the 520-byte buffer.
    static std::optional<std::string> ExecutableDirectory();
    const std::string& ModulePath() const { return modulePath; }
    bool IsLoaded() const { return loaded; }

private:
    using FillFn = bool (*)(void* context, uint8_t* buffer, uint32_t room, uint32_t* length);

    // The buffer the module receives for one data slot: 32768 bytes at
    // cache-line alignment, zero after the message. Used under its lock, so
    // writes on two slots never share a buffer and two writes on one slot
    // take turns; only what the last message wrote is zeroed again.
    struct alignas(64) MessageBytes {
        uint8_t bytes[kMessageLimit];
    };
    // A line of its own: the lock and what it guards travel together between
    // the cores that take turns on the slot, and nothing else rides along.
    struct alignas(64) SlotBuffer {
        std::mutex lock;
        std::unique_ptr<MessageBytes> buffer;  // made, zero-filled, on first use
        uint32_t dirty = 0;                    // bytes from the start that may be non-zero
    };

    bool WriteFilled(int32_t slot, FillFn fill, void* context);
    // Hands the module `length` bytes of `buffer`; the bytes after them are zero.
    bool CallWrite(const uint8_t* buffer, uint32_t length, int32_t slot);
    void BindEntryPoints();
    void ClearEntryPoints();

    platform::DynamicLibrary module;
    IpcLogSetDbgViewFn setDbgView = nullptr;
    IpcLogStartFn logStart = nullptr;
    IpcLogStartDefaultFn logStartDefault = nullptr;
    IpcLogWriteFn logWrite = nullptr;
    IpcLogCloseFn logClose = nullptr;
    IpcDataStartFn dataStart = nullptr;
    IpcDataWriteFn dataWrite = nullptr;
    IpcDataCloseFn dataClose = nullptr;
    bool loaded = false;
    std::string modulePath;
    // Slots 0 and 1, the two the senders use; any other slot gets a buffer
    // per call.
    SlotBuffer slotBuffers[2];
};
