#pragma once
#include <string>

namespace platform {

// A loaded module: dlopen(RTLD_NOW | RTLD_LOCAL) / dlsym / dlclose.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    // Returns false when the system refused to unload.
    bool Close();

private:
    void* handle_ = nullptr;
};

// True when the module at `path` is already loaded into this process.
bool IsModuleLoaded(const std::string& path);

}  // namespace platform
