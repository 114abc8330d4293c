/*
 * Sends and receives whole messages over Unix-domain datagram sockets named by file paths. Bind
 * makes the receiving end and owns the socket file; Connect makes a sending end with no file of
 * its own. Both return an object without a descriptor on failure, with the errno value stored if
 * the caller passed a place for it. Descriptor and bound path move together, so one object closes
 * the socket and removes the file.
 */
#include "platform/DatagramSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The path must leave room for the terminating zero that the memset supplies: with a 108-byte
// sun_path, 107 bytes fit and 108 are refused. An empty path is refused too, and callers report
// both as ENAMETOOLONG.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

void SetError(int* error, int value) {
    if (error != nullptr) *error = value;
}

}  // namespace

bool MakeParentDirectories(const std::string& path) {
    // Starting at 1 skips a leading slash. "/run/a/b.sock" makes "/run", then "/run/a"; the last
    // component is never created.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

DatagramSocket::~DatagramSocket() { Close(); }

DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), boundPath_(std::move(other.boundPath_)) {
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    other.boundPath_.clear();
}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        boundPath_ = std::move(other.boundPath_);
        other.boundPath_.clear();
    }
    return *this;
}

void DatagramSocket::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    // Only a bound socket has a path here; closing a connected one leaves the receiver's file in
    // place.
    if (!boundPath_.empty()) ::unlink(boundPath_.c_str());
    boundPath_.clear();
}

DatagramSocket DatagramSocket::Bind(const std::string& path, int* error) {
    sockaddr_un address;
    if (!MakeAddress(path, &address)) {
        SetError(error, ENAMETOOLONG);
        return DatagramSocket();
    }
    MakeParentDirectories(path);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(error, errno);
        return DatagramSocket();
    }
    ::unlink(path.c_str());
    // bind fails with EADDRINUSE if the path exists, hence the unlink first.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        SetError(error, errno);
        ::close(fd);
        return DatagramSocket();
    }
    return DatagramSocket(fd, path);
}

DatagramSocket DatagramSocket::Connect(const std::string& path, int* error) {
    sockaddr_un address;
    if (!MakeAddress(path, &address)) {
        SetError(error, ENAMETOOLONG);
        return DatagramSocket();
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(error, errno);
        return DatagramSocket();
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        SetError(error, errno);
        ::close(fd);
        return DatagramSocket();
    }
    return DatagramSocket(fd);
}

bool DatagramSocket::Send(const void* data, size_t size, int* error) const {
    if (fd_ < 0) {
        SetError(error, EBADF);
        return false;
    }
    // A full receiver queue fails at once with EAGAIN, and a broken connection gives an error
    // instead of SIGPIPE.
    ssize_t sent = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        SetError(error, errno);
        return false;
    }
    return static_cast<size_t>(sent) == size;
}

bool DatagramSocket::SendWaiting(const void* data, size_t size, int timeoutMs, int* error) const {
    if (fd_ < 0) {
        SetError(error, EBADF);
        return false;
    }
    // 1500 ms becomes 1 s and 500000 µs. Zero means no time limit to the kernel.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
        SetError(error, errno);
        return false;
    }
    return static_cast<size_t>(sent) == size;
}

// Returns -1 for a closed socket, a timeout or an error alike; 0 is an empty datagram. A datagram
// longer than the buffer is cut and its rest lost.
long DatagramSocket::Receive(void* buffer, size_t size, int timeoutMs) const {
    if (fd_ < 0) return -1;
    pollfd waiting{fd_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready <= 0) return -1;
    ssize_t got = ::recv(fd_, buffer, size, 0);
    return got < 0 ? -1 : static_cast<long>(got);
}

}  // namespace platform
