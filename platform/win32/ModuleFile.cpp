// CreateFileA with read sharing only: while the file is open nobody can write
// it, replace it or remove it, so the file checked is the file loaded.
#include "platform/ModuleFile.h"

#include <windows.h>

namespace platform {
namespace {

HANDLE HandleOf(NativeHandle value) { return reinterpret_cast<HANDLE>(value); }

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY;
}

}  // namespace

ModuleFile ModuleFile::Open(const std::string& path) {
    ModuleFile file;
    file.path_ = path;
    // A folder opens only with backup semantics; it is simply not a module.
    // Only the open decides the rest: the attribute query fails for what it
    // cannot describe, such as a pipe, that opens and is judged below.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.state_ = State::NotRegular;
        return file;
    }
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.state_ = IsNotFound(GetLastError()) ? State::NotFound : State::Unreadable;
        return file;
    }
    // A pipe or a device at the path is no module file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        file.state_ = State::NotRegular;
        return file;
    }
    file.fd_ = reinterpret_cast<NativeHandle>(handle);
    file.state_ = State::Opened;
    return file;
}

// The path itself: while this handle is open it names this very file.
std::string ModuleFile::OpenedPath() const { return IsOpen() ? path_ : std::string(); }

void ModuleFile::Close() {
    if (IsOpen()) CloseHandle(HandleOf(fd_));
    fd_ = -1;
    if (state_ == State::Opened) state_ = State::Closed;
}

}  // namespace platform
