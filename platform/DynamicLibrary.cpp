/*
 * Wraps the dynamic loader: an object holds at most one handle, and opening again gives up the
 * previous one first.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

bool DynamicLibrary::Close() {
    if (handle_ == nullptr) return true;
    int result = ::dlclose(handle_);
    handle_ = nullptr;
    return result == 0;
}

bool IsModuleLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing, yet a hit still takes a reference, which has to be given back.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

}  // namespace platform
