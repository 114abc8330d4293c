// The log module's Windows stand-in (ipclog.dll, ipclogx64.dll): the eight
// entry points, exported by name with the standard calling convention (the
// callee removes its arguments; the link drops the @N decoration). Every call,
// and the process attach and detach, is told to the debugger output as one
// line "ipclog: ...", so a test sees what reached the module and in which order.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int32_t kSlotCount = 2;
constexpr int32_t kRefused = 1;

std::atomic<bool> slotStarted[kSlotCount] = {};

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

bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }

}  // namespace

extern "C" {

__declspec(dllexport) int32_t WINAPI ipclog_set_dbg_view(int32_t enabled) {
    Tell("ipclog_set_dbg_view " + std::to_string(enabled));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_start(const char* name, int32_t nameLength) {
    Tell("ipclog_start " + std::string(name, static_cast<size_t>(nameLength)));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_start_defualt(void) {
    Tell("ipclog_start_defualt");
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_write(const char* text, int32_t length) {
    Tell("ipclog_write " + std::string(text, static_cast<size_t>(length)));
    return 0;
}

__declspec(dllexport) int32_t WINAPI ipclog_close(void) {
    Tell("ipclog_close");
    return 0;
}

__declspec(dllexport) int32_t WINAPI
    ipcdata_start(const char* endpoint, int32_t endpointLength, const char* identity,
                  int32_t identityLength, int32_t slot) {
    Tell("ipcdata_start " + std::string(endpoint, static_cast<size_t>(endpointLength)) + " " +
         Hex(identity, identityLength) + " " + std::to_string(slot));
    if (!IsSlot(slot)) return kRefused;
    slotStarted[slot] = true;
    return 0;
}

// A slot that was never started refuses the bytes.
__declspec(dllexport) int32_t WINAPI ipcdata_write(const char* data, int32_t length, int32_t slot) {
    Tell("ipcdata_write " + Hex(data, length) + " " + std::to_string(slot));
    return IsSlot(slot) && slotStarted[slot] ? 0 : kRefused;
}

__declspec(dllexport) int32_t WINAPI ipcdata_close(int32_t slot) {
    Tell("ipcdata_close " + std::to_string(slot));
    if (IsSlot(slot)) slotStarted[slot] = false;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Tell("process attach");
    if (reason == DLL_PROCESS_DETACH) Tell("process detach");
    return TRUE;
}

}  // extern "C"
