#pragma once
#include <string>

#include "platform/ModuleFile.h"

namespace platform {

// A loaded module: dlopen(RTLD_NOW | RTLD_LOCAL) / dlsym / dlclose.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool Open(const std::string& path);
    // Loads the opened file itself (not whatever lies at its path now) and
    // keeps it open while loaded, so that its descriptor, and with it the name
    // the loader knows the module by, is not reused meanwhile.
    bool Open(ModuleFile file);
    bool IsOpen() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    // Returns false when the system refused to unload.
    bool Close();
    // Where the loaded module lies, as ModuleBaseOf names it; null when none
    // is loaded.
    const void* Base() const;

private:
    // The system's part (the backends): load a module by path, find one of
    // its symbols, unload it (false when the system refused).
    static void* LoadModule(const std::string& path);
    static void* FindSymbol(void* handle, const char* name);
    static bool UnloadModule(void* handle);

    void* handle_ = nullptr;
    ModuleFile file_;
};

// True when the module at `path` is already loaded into this process.
bool IsModuleLoaded(const std::string& path);
// Keeps the module that holds `address` (any code or data of it) loaded until
// the process ends, whoever unloads it meanwhile. False when no loaded module
// holds the address.
bool PinModuleOf(const void* address);
// The loaded module that holds `address` (code or data), named by where it
// lies; null when none does.
const void* ModuleBaseOf(const void* address);

}  // namespace platform
