#include "logmodule/IpcLogAdapter.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/DebugOutput.h"
#include "platform/FileAttributes.h"
#include "platform/ModuleFile.h"
#include "platform/ProcessInfo.h"
#include "trust/ExpectedSigner.h"
#include "trust/ModuleCheck.h"

namespace {

constexpr uint32_t kPathBufferBytes = 520;

template <typename Fn>
Fn Lookup(const platform::DynamicLibrary& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

bool SystemIs64Bit() {
    std::optional<uint16_t> architecture = platform::NativeProcessorArchitecture();
    return architecture && (*architecture == platform::kArchitectureAmd64 ||
                            *architecture == platform::kArchitectureIa64);
}

bool ProcessNotUnderWow64() {
    std::optional<bool> wow64 = platform::IsWow64Process();
    return !wow64 || !*wow64;
}

}  // namespace

namespace {

// Calls of this thread into the log module under way. The module runs on the
// calling thread: an export it calls back would land inside the call that
// is using the adapter (or loading or unloading it), so the exports refuse it.
thread_local int moduleCallDepth = 0;

class ModuleCall {
public:
    ModuleCall() { ++moduleCallDepth; }
    ~ModuleCall() { --moduleCallDepth; }
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;
};

template <typename Fn, typename... Args>
int32_t CallModule(Fn entryPoint, Args... args) {
    ModuleCall inside;
    return entryPoint(args...);
}

}  // namespace

bool IpcLogAdapter::InsideModuleCall() { return moduleCallDepth > 0; }

// The setting is UTF-8 in the build; the trust layer brings it to the form
// certificate names are compared in.
std::string IpcLogAdapter::ExpectedSigner() { return ExpectedSignerGbk(QORCLIENT_EXPECTED_SIGNER); }

std::string IpcLogAdapter::ModuleFileName() {
    return SystemIs64Bit() && ProcessNotUnderWow64() ? "ipclogx64.dll" : "ipclog.dll";
}

std::optional<std::string> IpcLogAdapter::ExecutableDirectory() {
    char path[kPathBufferBytes] = {};
    uint32_t lastError = 0;
    if (platform::ExecutableFileNameA(path, kPathBufferBytes, &lastError) == 0) return {};
    // A cut path's folder is some other folder: no module is looked for there.
    if (lastError == platform::kErrorInsufficientBuffer) return {};
    std::string directory(path);
    if (!platform::RemoveFileSpec(&directory)) return {};
    return directory;
}

bool IpcLogAdapter::LoadModule() {
    if (loaded) return true;
    std::optional<std::string> directory = ExecutableDirectory();
    if (!directory) return false;
    return LoadModuleFile(*directory + platform::kPathSeparator + ModuleFileName());
}

bool IpcLogAdapter::LoadModuleFile(const std::string& path) {
    if (loaded) return true;
    modulePath = path;
    // Opened once: the file checked is the file loaded, whatever is put at the
    // path meanwhile. Anything but a regular file counts as missing.
    platform::ModuleFile file = platform::ModuleFile::Open(modulePath);
    if (!file.IsOpen()) return false;
    // Reports a failed check to the main server on its own; loading goes on.
    CheckOpenedModuleCertificate(file, ExpectedSigner());
    bool opened = false;
    {
        ModuleCall inside;  // the module's initialisers run here
        opened = module.Open(std::move(file));
    }
    if (!opened) {
        platform::OutputDebugTextW(u"LoadLibraryA ipclog.dll failed");
        return false;
    }
    BindEntryPoints();
    loaded = true;
    return true;
}

void IpcLogAdapter::BindEntryPoints() {
    setDbgView = Lookup<IpcLogSetDbgViewFn>(module, kIpcLogEntryPoints[kEntryIpcLogSetDbgView]);
    logStart = Lookup<IpcLogStartFn>(module, kIpcLogEntryPoints[kEntryIpcLogStart]);
    logStartDefault =
        Lookup<IpcLogStartDefaultFn>(module, kIpcLogEntryPoints[kEntryIpcLogStartDefault]);
    logWrite = Lookup<IpcLogWriteFn>(module, kIpcLogEntryPoints[kEntryIpcLogWrite]);
    logClose = Lookup<IpcLogCloseFn>(module, kIpcLogEntryPoints[kEntryIpcLogClose]);
    dataStart = Lookup<IpcDataStartFn>(module, kIpcLogEntryPoints[kEntryIpcDataStart]);
    dataWrite = Lookup<IpcDataWriteFn>(module, kIpcLogEntryPoints[kEntryIpcDataWrite]);
    dataClose = Lookup<IpcDataCloseFn>(module, kIpcLogEntryPoints[kEntryIpcDataClose]);
}

void IpcLogAdapter::ClearEntryPoints() {
    setDbgView = nullptr;
    logStart = nullptr;
    logStartDefault = nullptr;
    logWrite = nullptr;
    logClose = nullptr;
    dataStart = nullptr;
    dataWrite = nullptr;
    dataClose = nullptr;
}

bool IpcLogAdapter::StartData(const std::string& endpoint, const std::string& identity,
                              int32_t slot) {
    if (dataStart == nullptr) return false;
    return CallModule(dataStart, endpoint.data(), static_cast<int32_t>(endpoint.size()),
                      identity.data(), static_cast<int32_t>(identity.size()), slot) == 0;
}

bool IpcLogAdapter::WriteData(const uint8_t* message, uint32_t length, int32_t slot) {
    if (length > kMessageLimit) return false;
    return WriteDataWith(slot, [message, length](uint8_t* buffer, uint32_t, uint32_t* written) {
        if (length > 0) std::memcpy(buffer, message, length);
        *written = length;
        return true;
    });
}

bool IpcLogAdapter::WriteFilled(int32_t slot, FillFn fill, void* context) {
    const bool kept = slot == kPolicyStateSlot || slot == kDataSlot;
    if (!kept) {
        auto once = std::make_unique<MessageBytes>();  // value-initialised: zero-filled
        uint32_t length = 0;
        if (!fill(context, once->bytes, kMessageLimit, &length) || length > kMessageLimit)
            return false;
        return CallWrite(once->bytes, length, slot);
    }
    SlotBuffer& slotBuffer = slotBuffers[slot];
    std::lock_guard<std::mutex> hold(slotBuffer.lock);
    if (!slotBuffer.buffer) slotBuffer.buffer = std::make_unique<MessageBytes>();
    uint8_t* buffer = slotBuffer.buffer->bytes;
    uint32_t length = 0;
    if (!fill(context, buffer, kMessageLimit, &length) || length > kMessageLimit) {
        // A refused message may have left bytes anywhere.
        std::memset(buffer, 0, kMessageLimit);
        slotBuffer.dirty = 0;
        return false;
    }
    // What the previous message left past this one goes back to zero.
    if (slotBuffer.dirty > length) std::memset(buffer + length, 0, slotBuffer.dirty - length);
    slotBuffer.dirty = length;
    return CallWrite(buffer, length, slot);
}

bool IpcLogAdapter::CallWrite(const uint8_t* buffer, uint32_t length, int32_t slot) {
    if (dataWrite == nullptr) {
        platform::OutputDebugText("IpcLogAdapter this->_pfn_ipclog_writes nul ");
        return false;
    }
    return CallModule(dataWrite, reinterpret_cast<const char*>(buffer),
                      static_cast<int32_t>(length), slot) == 0;
}

bool IpcLogAdapter::UnloadModule() {
    if (!loaded || !module.IsOpen()) return true;
    if (logClose != nullptr) {
        CallModule(logClose);
        platform::SleepMilliseconds(0);
    }
    if (dataClose != nullptr) {
        CallModule(dataClose, kDataSlot);
        CallModule(dataClose, kPolicyStateSlot);
    }
    bool freed = false;
    {
        ModuleCall inside;  // the module's finalisers run here
        freed = module.Close();
    }
    if (!freed) platform::OutputDebugTextW(u"error FreeLibrary ipclog.dll");
    loaded = false;
    ClearEntryPoints();
    return true;
}
