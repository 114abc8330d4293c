#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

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

const void* DynamicLibrary::Base() const {
    if (handle_ == nullptr) return nullptr;
    struct link_map* map = nullptr;
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    // The dynamic section lies inside the module's own mapping.
    return ModuleBaseOf(map->l_ld);
}

const void* ModuleBaseOf(const void* address) {
    Dl_info info;
    if (::dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

bool IsModuleLoaded(const std::string& path) {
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
