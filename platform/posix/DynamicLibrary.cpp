#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace platform {

void* DynamicLibrary::LoadModule(const std::string& path) {
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* DynamicLibrary::FindSymbol(void* handle, const char* name) { return ::dlsym(handle, name); }

bool DynamicLibrary::UnloadModule(void* handle) { return ::dlclose(handle) == 0; }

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
