#include "logmodule/IpcLogAdapter.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/DebugOutput.h"
#include "platform/FileAttributes.h"
#include "platform/ModuleFile.h"
#include "platform/ProcessInfo.h"
#include "platform/TextConvert.h"
#include "trust/ExpectedSigner.h"
#include "trust/ModuleCheck.h"

namespace {

constexpr uint32_t kPathBufferBytes = 520;

template <typename Fn>
Fn Lookup(const platform::DynamicLibrary& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

bool ProcessUnderWow64() {
    std::optional<bool> wow64 = platform::IsWow64Process();
    return wow64 && *wow64;
}

}  // namespace

namespace {
// Process-wide, read by calls on any thread: where the loaded module lies,
// and how many unloadings are running its close entry points or freeing it.
std::atomic<const void*> loadedModuleBase{nullptr};
std::atomic<int> closesUnderWay{0};

class CloseInProgress {
public:
    CloseInProgress() { closesUnderWay.fetch_add(1); }
    ~CloseInProgress() { closesUnderWay.fetch_sub(1); }
    CloseInProgress(const CloseInProgress&) = delete;
    CloseInProgress& operator=(const CloseInProgress&) = delete;
};
}  // namespace

bool IpcLogAdapter::CloseUnderWay() { return closesUnderWay.load() > 0; }

bool IpcLogAdapter::InModuleCode(const void* address) {
    const void* base = loadedModuleBase.load();
    return base != nullptr && platform::ModuleBaseOf(address) == base;
}

// The setting is UTF-8 in the build; the trust layer brings it to the form
// certificate names are compared in.
std::string IpcLogAdapter::ExpectedSigner() { return ExpectedSignerGbk(QORCLIENT_EXPECTED_SIGNER); }

std::string IpcLogAdapter::FileNameOf(const std::string& path) {
    const size_t separator = path.find_last_of(platform::kPathSeparator);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string IpcLogAdapter::ModuleFileName() {
    return ModuleFileNameFor(platform::SystemIs64Bit(), ProcessUnderWow64());
}

std::string IpcLogAdapter::ModuleFileNameFor(bool system64, bool underWow64) {
    return system64 && !underWow64 ? "ipclogx64.dll" : "ipclog.dll";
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
    if (!module.Open(std::move(file))) {
        // The line names the variant that was tried: an administrator of a
        // 64-bit host looks for ipclogx64.dll, not ipclog.dll.
        platform::OutputDebugTextW(u"LoadLibraryA " + platform::Utf8ToUtf16(FileNameOf(path)) +
                                   u" failed");
        return false;
    }
    BindEntryPoints();
    loadedModuleBase.store(module.Base());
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
    return dataStart(endpoint.data(), static_cast<int32_t>(endpoint.size()), identity.data(),
                     static_cast<int32_t>(identity.size()), slot) == 0;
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
    return dataWrite(reinterpret_cast<const char*>(buffer), static_cast<int32_t>(length), slot) ==
           0;
}

bool IpcLogAdapter::UnloadModule() {
    if (!loaded || !module.IsOpen()) return true;
    CloseInProgress closing;
    if (logClose != nullptr) {
        logClose();
        platform::SleepMilliseconds(0);
    }
    if (dataClose != nullptr) {
        dataClose(kDataSlot);
        dataClose(kPolicyStateSlot);
    }
    loadedModuleBase.store(nullptr);  // from here on the close flag refuses its calls
    const bool freed = module.Close();
    if (!freed) platform::OutputDebugTextW(u"error FreeLibrary ipclog.dll");
    loaded = false;
    ClearEntryPoints();
    return true;
}
