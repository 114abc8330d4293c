// A log module that calls the library's exports back from inside its own
// entry points, as a module written against the exported header could.
//
// QORCLIENT_REENTER lists what to call where, as ENTRY:EXPORT pairs separated
// by commas. ENTRY is load (the module's initialiser, which runs while the
// library loads it), start (ipcdata_start), write (ipcdata_write), logclose
// (ipclog_close), close (ipcdata_close) or unload (the finaliser, while the
// library frees it); EXPORT is register, subpolicy, senddata, senddataw, state
// or term. The library is found by the path in QORCLIENT_REENTER_LIBRARY
// (already loaded by the host; it is not loaded again).
//
// Every entry and every call's result is appended as one line to the file in
// QORCLIENT_RECORD_FILE: "loaded", "ipcdata_write slot=1", "write: senddata ->
// false", ..., "unloaded". A call back into the library that reaches this
// module again re-enters at most kMaxDepth levels deep, so that a library
// that lets it through shows "-> true" instead of overflowing the stack.
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"
#include "qorclient.h"
#include "tests/faults/ModuleRecord.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxDepth = 3;
thread_local int depth = 0;

using module_record::Environment;
using module_record::Record;

template <typename Fn>
Fn Export(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

bool Call(void* library, const std::string& name) {
    if (name == "register")
        return Export<decltype(&::Register)>(library, "Register")("m", 1, "1", 1);
    if (name == "subpolicy")
        return Export<decltype(&::SubPolicy)>(library, "SubPolicy")(nullptr, nullptr);
    if (name == "senddata") return Export<decltype(&::SendData)>(library, "SendData")("m", 1);
    if (name == "senddataw") {
        const uint16_t unit = 'm';
        return Export<decltype(&::SendDataW)>(library, "SendDataW")(&unit, 1);
    }
    if (name == "state")
        return Export<decltype(&::SendPolicyState)>(library, "SendPolicyState")(1, 1, 1, "t", 1);
    return Export<decltype(&::Term)>(library, "Term")();
}

// Runs the calls listed for this entry, each through a handle of its own
// that is released again, so that the library can still be unloaded.
void ReenterAt(const std::string& entry) {
    if (depth >= kMaxDepth) return;
    std::istringstream pairs(Environment("QORCLIENT_REENTER"));
    for (std::string pair; std::getline(pairs, pair, ',');) {
        const size_t colon = pair.find(':');
        if (colon == std::string::npos || pair.substr(0, colon) != entry) continue;
        const std::string name = pair.substr(colon + 1);
        void* library =
            dlopen(Environment("QORCLIENT_REENTER_LIBRARY").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            Record(entry + ": " + name + " library not loaded");
            continue;
        }
        ++depth;
        const bool result = Call(library, name);
        --depth;
        dlclose(library);
        Record(entry + ": " + name + " -> " + (result ? "true" : "false"));
    }
}

__attribute__((constructor)) void OnLoad() {
    Record("loaded");
    ReenterAt("load");
}

__attribute__((destructor)) void OnUnload() {
    Record("unloaded");
    ReenterAt("unload");
}

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_close(void) {
    Record("ipclog_close");
    ReenterAt("logclose");
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_start(const char*, int32_t, const char*, int32_t,
                                                        int32_t slot) {
    Record("ipcdata_start slot=" + std::to_string(slot));
    ReenterAt("start");
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char*, int32_t, int32_t slot) {
    Record("ipcdata_write slot=" + std::to_string(slot));
    ReenterAt("write");
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_close(int32_t slot) {
    Record("ipcdata_close slot=" + std::to_string(slot));
    ReenterAt("close");
    return 0;
}

static_assert(std::is_same_v<decltype(&ipclog_close), IpcLogCloseFn>);
static_assert(std::is_same_v<decltype(&ipcdata_start), IpcDataStartFn>);
static_assert(std::is_same_v<decltype(&ipcdata_write), IpcDataWriteFn>);
static_assert(std::is_same_v<decltype(&ipcdata_close), IpcDataCloseFn>);
