// Opening and closing, the same on every system: the bookkeeping of the
// handle and of the module file held open, over the backend's three
// primitives (posix/DynamicLibrary.cpp, win32/DynamicLibrary.cpp).
#include "platform/DynamicLibrary.h"

#include <utility>

namespace platform {

bool DynamicLibrary::Open(const std::string& path) {
    Close();
    handle_ = LoadModule(path);
    return handle_ != nullptr;
}

bool DynamicLibrary::Open(ModuleFile file) {
    Close();
    if (!file.IsOpen()) return false;
    handle_ = LoadModule(file.OpenedPath());
    if (handle_ != nullptr) file_ = std::move(file);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : FindSymbol(handle_, name);
}

bool DynamicLibrary::Close() {
    if (handle_ == nullptr) return true;
    const bool unloaded = UnloadModule(handle_);
    handle_ = nullptr;
    file_.Close();
    return unloaded;
}

}  // namespace platform
