// On Windows the mailslot is the system's own: the owner's side is
// CreateMailslotA and ReadFile, the writer's CreateFileA and WriteFile. One
// WriteFile is one message, as one datagram is on POSIX.
#include "platform/DatagramSocket.h"

#include <windows.h>

#include <utility>

namespace platform {
namespace {

HANDLE HandleOf(NativeHandle value) { return reinterpret_cast<HANDLE>(value); }
NativeHandle ValueOf(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// Must run directly after the failed call, since the next system call on this thread may replace
// the last error.
void Report(int* error) {
    if (error != nullptr) *error = static_cast<int>(GetLastError());
}

}  // namespace

DatagramSocket::~DatagramSocket() { Close(); }

// The source is left with -1, so its destructor does not close the handle that moved here.
DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), boundPath_(std::move(other.boundPath_)) {}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
    // Without this test a self-move would close the socket's own handle before taking it over.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        boundPath_ = std::move(other.boundPath_);
    }
    return *this;
}

DatagramSocket DatagramSocket::Bind(const std::string& path, int* error) {
    // Messages of any size; a read waits until one comes (Receive sets the wait).
    HANDLE slot = CreateMailslotA(path.c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        Report(error);
        return DatagramSocket();
    }
    DatagramSocket socket(ValueOf(slot));
    socket.boundPath_ = path;
    return socket;
}

// Joins the two parts as they stand, adding no separator. The failure record is written only when
// the bind failed, and carries the full joined path.
DatagramSocket DatagramSocket::BindBelow(const std::string& base, const std::string& relative,
                                         BindFailure* failure) {
    int error = 0;
    DatagramSocket socket = Bind(base + relative, &error);
    if (!socket.IsOpen() && failure != nullptr) *failure = BindFailure{error, base + relative};
    return socket;
}

DatagramSocket DatagramSocket::Connect(const std::string& path, int* error) {
    // OPEN_EXISTING makes this fail when no owner has created the slot. Read sharing is needed
    // because the owner holds the reading side.
    HANDLE slot = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        Report(error);
        return DatagramSocket();
    }
    return DatagramSocket(ValueOf(slot));
}

bool DatagramSocket::Send(const void* data, size_t size, int* error) const {
    DWORD written = 0;
    // The byte count is received because WriteFile requires a place for it when no OVERLAPPED is
    // given; success is judged by the return value alone.
    if (WriteFile(HandleOf(fd_), data, static_cast<DWORD>(size), &written, nullptr)) return true;
    Report(error);
    return false;
}

// A mailslot write never waits for the reader: the system queues it.
bool DatagramSocket::SendWaiting(const void* data, size_t size, int /*timeoutMs*/,
                                 int* error) const {
    return Send(data, size, error);
}

long DatagramSocket::Receive(void* buffer, size_t size, int timeoutMs) const {
    // A negative timeout waits without end, and 0 returns at once when no message is queued.
    const DWORD wait = timeoutMs < 0 ? MAILSLOT_WAIT_FOREVER : static_cast<DWORD>(timeoutMs);
    // The wait is a property of the slot and not of the single read, so it is set anew before each
    // ReadFile; otherwise the previous call's timeout would still apply.
    if (!SetMailslotInfo(HandleOf(fd_), wait)) return -1;
    DWORD read = 0;
    // A timeout makes ReadFile fail too, so -1 covers both an expired wait and a real error, while
    // 0 is a message without bytes.
    if (!ReadFile(HandleOf(fd_), buffer, static_cast<DWORD>(size), &read, nullptr)) return -1;
    return static_cast<long>(read);
}

// May be called repeatedly: the handle becomes -1 after the first call, which the destructor and
// move assignment rely on.
void DatagramSocket::Close() {
    if (IsOpen()) CloseHandle(HandleOf(fd_));
    fd_ = -1;
    boundPath_.clear();
}

// Creates each folder that ends at a separator, outermost first, and leaves the last component
// alone: "a\b\slot" makes "a" and then "a\b". The search starts at index 1 so that a leading
// separator does not yield an empty name. Folders already there count as success.
bool MakeParentDirectories(const std::string& path) {
    for (std::size_t at = path.find_first_of("\\/", 1); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
        const std::string folder = path.substr(0, at);
        if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
