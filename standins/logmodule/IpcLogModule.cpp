// The stand-in log module: the eight entry points of the module interface.
// Data slots carry their records to the service over the message bus; the
// "ipclog_" logging entry points are accepted and do nothing. Nothing is
// written to standard output, which belongs to the host.
#include <string>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"
#include "standins/logmodule/DataSlots.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

// The module's one set of slots, ended when the module is unloaded.
DataSlots& Slots() {
    static DataSlots slots;
    return slots;
}

int32_t Result(bool ok) { return ok ? kOk : kFailed; }

bool ValidBytes(const char* bytes, int32_t length) {
    return length >= 0 && (bytes != nullptr || length == 0);
}

std::string Bytes(const char* bytes, int32_t length) {
    return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_set_dbg_view(int32_t /*enabled*/) { return kOk; }

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_start(const char* /*name*/,
                                                       int32_t /*nameLength*/) {
    return kOk;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_start_defualt(void) { return kOk; }

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_write(const char* /*text*/, int32_t /*length*/) {
    return kOk;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_close(void) {
    Slots().Shutdown();
    return kOk;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_start(const char* endpoint,
                                                        int32_t endpointLength,
                                                        const char* identity,
                                                        int32_t identityLength, int32_t slot) {
    if (!ValidBytes(endpoint, endpointLength) || !ValidBytes(identity, identityLength)) {
        return kFailed;
    }
    return Result(
        Slots().Start(Bytes(endpoint, endpointLength), Bytes(identity, identityLength), slot));
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char* data, int32_t length,
                                                        int32_t slot) {
    if (!ValidBytes(data, length)) return kFailed;
    return Result(Slots().Write(data, static_cast<size_t>(length), slot));
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_close(int32_t slot) {
    return Result(Slots().Close(slot));
}

// The definitions must match the types the library binds them with.
static_assert(std::is_same_v<decltype(&ipclog_set_dbg_view), IpcLogSetDbgViewFn>);
static_assert(std::is_same_v<decltype(&ipclog_start), IpcLogStartFn>);
static_assert(std::is_same_v<decltype(&ipclog_start_defualt), IpcLogStartDefaultFn>);
static_assert(std::is_same_v<decltype(&ipclog_write), IpcLogWriteFn>);
static_assert(std::is_same_v<decltype(&ipclog_close), IpcLogCloseFn>);
static_assert(std::is_same_v<decltype(&ipcdata_start), IpcDataStartFn>);
static_assert(std::is_same_v<decltype(&ipcdata_write), IpcDataWriteFn>);
static_assert(std::is_same_v<decltype(&ipcdata_close), IpcDataCloseFn>);
