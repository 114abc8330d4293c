#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

// Why an owner could not bind: the error number and the path it concerns,
// the socket's or a folder's on the way. EADDRINUSE: a live owner holds the
// socket; ENOTSOCK: something other than a socket sits at its path; ELOOP: a
// symbolic link is on the way or at the path.
struct BindFailure {
    int error = 0;
    std::string path;
};

// A local datagram socket (AF_UNIX, SOCK_DGRAM): one write is one message.
// The mailslot and the debugger output both stand on it.
class DatagramSocket {
public:
    DatagramSocket() = default;
    ~DatagramSocket();
    DatagramSocket(DatagramSocket&& other) noexcept;
    DatagramSocket& operator=(DatagramSocket&& other) noexcept;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Owner side: binds base/relative, writable by every local user. Missing
    // folders of `relative` are made, open to all to traverse; a symbolic link
    // among them or at the socket's path is refused, and so is a live owner
    // and anything but a socket at the path (all left as they are). A socket
    // whose owner is gone is replaced. Closing removes the socket file only
    // while it is still the one bound here.
    static DatagramSocket BindBelow(const std::string& base, const std::string& relative,
                                    BindFailure* failure = nullptr);
    // The same for a path whose folders are trusted as they are (made when missing).
    static DatagramSocket Bind(const std::string& path, int* error = nullptr);
    // Client side: connects to a bound path; fails with ENOENT when nobody owns it.
    static DatagramSocket Connect(const std::string& path, int* error = nullptr);

    bool IsOpen() const { return fd_ >= 0; }
    // Never blocks: a reader that does not keep up loses the message. Meant
    // for the debugger output, where nobody may be reading at all.
    bool Send(const void* data, size_t size, int* error = nullptr) const;
    // Waits up to timeoutMs for room in the reader's queue, so a busy reader
    // still gets the message.
    bool SendWaiting(const void* data, size_t size, int timeoutMs, int* error = nullptr) const;
    // Waits up to timeoutMs (negative: for ever). Returns the datagram size, or -1.
    long Receive(void* buffer, size_t size, int timeoutMs) const;
    void Close();

private:
    explicit DatagramSocket(NativeHandle fd) : fd_(fd) {}
    bool StillOwnsBoundPath() const;

    NativeHandle fd_ = -1;
    std::string boundPath_;
    // The bound file, told from one that took its path later.
    uint64_t boundDevice_ = 0;
    uint64_t boundInode_ = 0;
};

// Creates every missing folder on the way to `path`'s parent.
bool MakeParentDirectories(const std::string& path);

}  // namespace platform
