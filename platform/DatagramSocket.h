#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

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

    // Owner side: binds the path (creating its folder), replacing a stale file.
    // The file is removed again when the socket is closed.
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
    explicit DatagramSocket(int fd, std::string boundPath = {})
        : fd_(fd), boundPath_(std::move(boundPath)) {}
    int fd_ = -1;
    std::string boundPath_;
};

// Creates every missing folder on the way to `path`'s parent.
bool MakeParentDirectories(const std::string& path);

}  // namespace platform
