#pragma once
#include <windows.h>

#include <string>

// A named pipe this process serves, "\\.\pipe\<name>-<process id>", so that
// something lies at that path that is neither a file nor a folder; closed
// when the object goes.
class ServedPipe {
public:
    explicit ServedPipe(const std::string& name)
        : path_("\\\\.\\pipe\\" + name + "-" + std::to_string(GetCurrentProcessId())),
          server_(CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr)) {}
    ~ServedPipe() {
        if (IsOpen()) CloseHandle(server_);
    }
    ServedPipe(const ServedPipe&) = delete;
    ServedPipe& operator=(const ServedPipe&) = delete;

    bool IsOpen() const { return server_ != INVALID_HANDLE_VALUE; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    HANDLE server_;
};
