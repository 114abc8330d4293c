#pragma once
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

// A module file opened once, so that the file that is checked and the file that
// is loaded are the same one, whatever is put at its path in between. Only a
// regular file opens; a pipe, a folder or a device at the path does not (and
// opening never waits for a writer).
class ModuleFile {
public:
    enum class State { Closed, Opened, NotFound, NotRegular, Unreadable };

    ModuleFile() = default;
    ~ModuleFile() { Close(); }
    ModuleFile(ModuleFile&& other) noexcept;
    ModuleFile& operator=(ModuleFile&& other) noexcept;
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // NotFound for ENOENT and ENOTDIR, as the file attribute query has it;
    // Unreadable for any other failure to open it for reading.
    static ModuleFile Open(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    State GetState() const { return state_; }
    // The path it was opened from, as given.
    const std::string& Path() const { return path_; }
    // A path that names the opened file itself ("/proc/self/fd/N"): reading or
    // loading through it reaches this file, never what lies at Path() now.
    // Empty when not open.
    std::string OpenedPath() const;
    void Close();

private:
    NativeHandle fd_ = -1;
    State state_ = State::Closed;
    std::string path_;
};

}  // namespace platform
