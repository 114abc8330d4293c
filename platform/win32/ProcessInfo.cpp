// GetModuleFileNameA/W, GetNativeSystemInfo and IsWow64Process (looked up at
// run time: older systems lack them), GetCurrentProcessId, Sleep.
#include "platform/ProcessInfo.h"

#include <windows.h>

namespace platform {
namespace {

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);

template <typename Fn>
Fn Kernel32Function(const char* name) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    // Through void*: the exported address is of the named function's type.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

// The cut-and-report rule: a cut name fills the buffer and, on the systems
// that say so, sets ERROR_INSUFFICIENT_BUFFER; a cut name is reported either way.
uint32_t Reported(DWORD length, uint32_t size, uint32_t* lastError) {
    const DWORD error = GetLastError();
    *lastError = (length == size) ? kErrorInsufficientBuffer : static_cast<uint32_t>(error);
    return static_cast<uint32_t>(length);
}

}  // namespace

uint32_t ExecutableFileNameW(char16_t* buffer, uint32_t size, uint32_t* lastError) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), size);
    return Reported(length, size, lastError);
}

uint32_t ExecutableFileNameA(char* buffer, uint32_t size, uint32_t* lastError) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    return Reported(length, size, lastError);
}

std::optional<uint16_t> NativeProcessorArchitecture() {
    auto getNativeSystemInfo = Kernel32Function<GetNativeSystemInfoFn>("GetNativeSystemInfo");
    if (getNativeSystemInfo == nullptr) return std::nullopt;
    SYSTEM_INFO info{};
    getNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

std::optional<bool> IsWow64Process() {
    auto isWow64Process = Kernel32Function<IsWow64ProcessFn>("IsWow64Process");
    if (isWow64Process == nullptr) return std::nullopt;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64)) return std::nullopt;
    return wow64 != FALSE;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

bool RunInForkedChild(void (*)()) { return true; }  // no fork() here

}  // namespace platform
