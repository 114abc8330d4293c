// The log module's Windows stand-in (ipclog.dll, ipclogx64.dll): the eight
// entry points, exported by name with the standard calling convention (the
// callee removes its arguments; the link drops the @N decoration). Its data
// slots carry their records to the service over the message bus, as the
// Linux stand-in's do (the same DataSlots). Every call, and the process
// attach and detach, is also told to the debugger output as one line
// "ipclog: ...", so a test sees what reached the module and in which order.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "standins/logmodule/DataSlots.h"

namespace {

constexpr int32_t kRefused = 1;

// Never destroyed: ending the bus context waits for its threads, which
// cannot end while the loader runs DllMain. The context is ended by
// ipclog_close (the library's first call at unload) or by closing the last
// slot, outside DllMain.
DataSlots& Slots() {
    static DataSlots* slots = new DataSlots;
    return *slots;
}

void Tell(const std::string& line) { OutputDebugStringA(("ipclog: " + line).c_str()); }

std::string Hex(const char* bytes, int32_t length) {
    std::string text;
    char pair[4];
    for (int32_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned char>(bytes[i]));
        text += pair;
    }
    return text;
}

bool ValidBytes(const char* bytes, int32_t length) {
    return length >= 0 && (bytes != nullptr || length == 0);
}

std::string Bytes(const char* bytes, int32_t length) {
    return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

int32_t Result(bool ok) { return ok ? 0 : kRefused; }

}  // namespace

extern "C" {

__declspec(dllexport) int32_t WINAPI ipclog_set_dbg_view(int32_t enabled) {
    Tell("ipclog_set_dbg_view " + std::to_string(enabled));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_start(const char* name, int32_t nameLength) {
    if (!ValidBytes(name, nameLength)) return kRefused;
    Tell("ipclog_start " + Bytes(name, nameLength));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_start_defualt(void) {
    Tell("ipclog_start_defualt");
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_write(const char* text, int32_t length) {
    if (!ValidBytes(text, length)) return kRefused;
    Tell("ipclog_write " + Bytes(text, length));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_close(void) {
    Tell("ipclog_close");
    Slots().Shutdown();
    return 0;
}

__declspec(dllexport) int32_t WINAPI
    ipcdata_start(const char* endpoint, int32_t endpointLength, const char* identity,
                  int32_t identityLength, int32_t slot) {
    if (!ValidBytes(endpoint, endpointLength) || !ValidBytes(identity, identityLength)) {
        return kRefused;
    }
    Tell("ipcdata_start " + Bytes(endpoint, endpointLength) + " " + Hex(identity, identityLength) +
         " " + std::to_string(slot));
    return Result(
        Slots().Start(Bytes(endpoint, endpointLength), Bytes(identity, identityLength), slot));
}

// A slot that was never started refuses the bytes.
__declspec(dllexport) int32_t WINAPI ipcdata_write(const char* data, int32_t length, int32_t slot) {
    if (!ValidBytes(data, length)) return kRefused;
    Tell("ipcdata_write " + Hex(data, length) + " " + std::to_string(slot));
    return Result(Slots().Write(data, static_cast<size_t>(length), slot));
}

// The last slot closed ends the bus context, so that a module unloaded
// without ipclog_close leaves no bus threads behind.
__declspec(dllexport) int32_t WINAPI ipcdata_close(int32_t slot) {
    Tell("ipcdata_close " + std::to_string(slot));
    const bool closed = Slots().Close(slot);
    if (!Slots().AnyStarted()) Slots().Shutdown();
    return Result(closed);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Tell("process attach");
    if (reason == DLL_PROCESS_DETACH) Tell("process detach");
    return TRUE;
}

}  // extern "C"
