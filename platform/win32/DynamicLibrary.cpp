// LoadLibraryA, GetProcAddress, FreeLibrary; GetModuleHandleA and
// GetModuleHandleExA (pinning).
#include "platform/DynamicLibrary.h"

#include <windows.h>

#include <utility>

namespace platform {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = LoadLibraryA(path.c_str());
    return handle_ != nullptr;
}

bool DynamicLibrary::Open(ModuleFile file) {
    Close();
    if (!file.IsOpen()) return false;
    // The open file admits readers only, the loader among them: what it maps
    // is the file that was opened.
    handle_ = LoadLibraryA(file.OpenedPath().c_str());
    if (handle_ != nullptr) file_ = std::move(file);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool DynamicLibrary::Close() {
    if (handle_ == nullptr) return true;
    const BOOL freed = FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    file_.Close();
    return freed != FALSE;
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
