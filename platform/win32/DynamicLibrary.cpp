// LoadLibraryA, GetProcAddress, FreeLibrary; GetModuleHandleA and
// GetModuleHandleExA (pinning).
#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace platform {

// A module file held open admits readers only, the loader among them: what
// it maps is the file that was opened.
void* DynamicLibrary::LoadModule(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* DynamicLibrary::FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

bool DynamicLibrary::UnloadModule(void* handle) {
    return FreeLibrary(static_cast<HMODULE>(handle)) != FALSE;
}

const void* DynamicLibrary::Base() const { return handle_; }

const void* ModuleBaseOf(const void* address) {
    HMODULE module = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module) == FALSE) return nullptr;
    return module;
}

bool IsModuleLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

bool PinModuleOf(const void* address) {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
    return GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module) != FALSE;
}

}  // namespace platform
