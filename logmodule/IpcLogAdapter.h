#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
    bool StartData(const std::string& endpoint, const std::string& identity, int32_t slot);
    bool WriteData(const uint8_t* message, uint32_t length, int32_t slot);
    bool UnloadModule();

    // True while the calling thread is inside a call into the log module
    // (its loading and unloading included).
    static bool InsideModuleCall();

    // The module file LoadModule picks: "ipclogx64.dll" for a 64-bit process on
    // a 64-bit system, else "ipclog.dll".
    static std::string ModuleFileName();
    // The company the module must be signed by, as GBK text.
    static std::string ExpectedSigner();
    // The host executable's directory (not this library's); nullopt when the
    // path cannot be read or does not fit the 520-byte buffer.
    static std::optional<std::string> ExecutableDirectory();
    const std::string& ModulePath() const { return modulePath; }
    bool IsLoaded() const { return loaded; }

private:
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
};
