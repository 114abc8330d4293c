/*
 * Wraps the dlopen family: a library object owns one handle, given up by Close and by the next
 * Open, while the free functions test for or pin modules that are already loaded.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

bool DynamicLibrary::Open(ModuleFile file) {
    Close();
    if (!file.IsOpen()) return false;
    handle_ = ::dlopen(file.OpenedPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    // The file stays open together with the handle, because OpenedPath names it by descriptor
    // number, and once closed that number could come to mean another file.
    if (handle_ != nullptr) file_ = std::move(file);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

bool DynamicLibrary::Close() {
    if (handle_ == nullptr) return true;
    int result = ::dlclose(handle_);
    handle_ = nullptr;
    file_.Close();
    return result == 0;
}

bool IsModuleLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only for a module already present, but still adds a reference,
    // which has to be dropped again.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

bool PinModuleOf(const void* address) {
    Dl_info info;
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    // The handle is never closed: that reference, and RTLD_NODELETE, are the pin.
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace platform
