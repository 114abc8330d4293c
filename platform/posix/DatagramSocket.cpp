#include "platform/DatagramSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/FileDescriptor.h"

namespace platform {
namespace {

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

// Others must reach the sockets in the folders an owner makes, and write to
// them: a mailslot takes messages from any local process.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kSocketMode = 0666;

// A name in an open folder, reached without resolving the folder's path again,
// so a folder swapped for a link meanwhile changes nothing.
std::string ThroughFolder(const FileDescriptor& folder, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + name;
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Fail(BindFailure* failure, int error, const std::string& path) {
    if (failure != nullptr) *failure = BindFailure{error, path};
    return false;
}

// The names of a relative path; false for an absolute path or one with "..".
bool SplitRelative(const std::string& relative, std::vector<std::string>* names) {
    if (relative.empty() || relative.front() == '/') return false;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        if (name == "..") return false;
        if (!name.empty() && name != ".") names->push_back(name);
        start = end + 1;
    }
    return !names->empty();
}

// Opens the folder `name` in `parent`, making it when missing. A symbolic link
// or anything else that is not a folder is refused.
bool OpenSubfolder(const FileDescriptor& parent, const std::string& name, const std::string& path,
                   FileDescriptor* folder, BindFailure* failure) {
    const bool made = ::mkdirat(parent.Get(), name.c_str(), kFolderMode) == 0;
    if (!made && errno != EEXIST) return Fail(failure, errno, path);
    struct stat info {};
    if (::fstatat(parent.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(failure, errno, path);
    if (S_ISLNK(info.st_mode)) return Fail(failure, ELOOP, path);
    if (!S_ISDIR(info.st_mode)) return Fail(failure, ENOTDIR, path);
    // Not following: a link put in its place since then is refused as well.
    *folder = FileDescriptor(
        ::openat(parent.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->IsOpen()) return Fail(failure, errno, path);
    // mkdir honours the umask, which must not shut others out.
    if (made && ::chmod(ThroughFolder(*folder, "").c_str(), kFolderMode) != 0)
        return Fail(failure, errno, path);
    return true;
}

// Connects to the socket `name` in `folder`: 0 when a live owner answers;
// ECONNREFUSED when its owner is gone.
int ProbeOwner(const FileDescriptor& folder, const std::string& name) {
    sockaddr_un address;
    if (!MakeAddress(ThroughFolder(folder, name), &address)) return ENAMETOOLONG;
    FileDescriptor probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen()) return errno;
    if (::connect(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return 0;
    return errno;
}

// Clears the way to binding `name` in `folder`: true when nothing is there or
// a socket whose owner is gone was there (and is removed). Anything else stays.
bool ClearStaleSocket(const FileDescriptor& folder, const std::string& name,
                      const std::string& path, BindFailure* failure) {
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail(failure, errno, path);
    if (S_ISLNK(info.st_mode)) return Fail(failure, ELOOP, path);
    if (!S_ISSOCK(info.st_mode)) return Fail(failure, ENOTSOCK, path);
    const int owner = ProbeOwner(folder, name);
    if (owner == 0) return Fail(failure, EADDRINUSE, path);
    if (owner != ECONNREFUSED) return Fail(failure, owner, path);
    if (::unlinkat(folder.Get(), name.c_str(), 0) != 0) return Fail(failure, errno, path);
    return true;
}

}  // namespace

bool MakeParentDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

DatagramSocket::~DatagramSocket() { Close(); }

DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      boundPath_(std::move(other.boundPath_)),
      boundDevice_(other.boundDevice_),
      boundInode_(other.boundInode_) {
    other.boundPath_.clear();
}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        boundPath_ = std::move(other.boundPath_);
        other.boundPath_.clear();
        boundDevice_ = other.boundDevice_;
        boundInode_ = other.boundInode_;
    }
    return *this;
}

void DatagramSocket::Close() {
    if (fd_ < 0) return;
    // Checked while the socket still holds its file, so no later file can
    // carry the same device and inode.
    if (!boundPath_.empty() && StillOwnsBoundPath()) ::unlink(boundPath_.c_str());
    ::close(fd_);
    fd_ = -1;
    boundPath_.clear();
}

bool DatagramSocket::StillOwnsBoundPath() const {
    struct stat info {};
    if (::lstat(boundPath_.c_str(), &info) != 0) return false;
    return S_ISSOCK(info.st_mode) && info.st_dev == boundDevice_ && info.st_ino == boundInode_;
}

DatagramSocket DatagramSocket::BindBelow(const std::string& base, const std::string& relative,
                                         BindFailure* failure) {
    std::vector<std::string> names;
    if (!SplitRelative(relative, &names)) {
        Fail(failure, EINVAL, Join(base, relative));
        return DatagramSocket();
    }
    FileDescriptor folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        Fail(failure, errno, base);
        return DatagramSocket();
    }
    const std::string name = names.back();
    names.pop_back();
    std::string path = base;
    for (const std::string& folderName : names) {
        path = Join(path, folderName);
        FileDescriptor next;
        if (!OpenSubfolder(folder, folderName, path, &next, failure)) return DatagramSocket();
        folder = std::move(next);
    }
    path = Join(path, name);
    sockaddr_un address;
    // Clients connect by the whole path, so it must fit an address; the owner
    // binds through its open folder.
    if (!MakeAddress(path, &address) || !MakeAddress(ThroughFolder(folder, name), &address)) {
        Fail(failure, ENAMETOOLONG, path);
        return DatagramSocket();
    }

    // Two owners starting at once must not both take a stale socket's place.
    FileDescriptor lock(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.IsOpen()) ::flock(lock.Get(), LOCK_EX);
    if (!ClearStaleSocket(folder, name, path, failure)) return DatagramSocket();
    DatagramSocket socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) {
        Fail(failure, errno, path);
        return DatagramSocket();
    }
    if (::bind(socket.fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        Fail(failure, errno, path);
        return DatagramSocket();
    }
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(failure, errno, path);
        return DatagramSocket();
    }
    socket.boundPath_ = path;
    socket.boundDevice_ = info.st_dev;
    socket.boundInode_ = info.st_ino;
    // bind honours the umask too.
    if (::fchmodat(folder.Get(), name.c_str(), kSocketMode, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(failure, errno, path);
        return DatagramSocket();
    }
    return socket;
}

DatagramSocket DatagramSocket::Bind(const std::string& path, int* error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    MakeParentDirectories(path);
    BindFailure failure;
    DatagramSocket socket = BindBelow(folder, path.substr(slash + 1), &failure);
    SetError(error, failure.error);
    return socket;
}

DatagramSocket DatagramSocket::Connect(const std::string& path, int* error) {
    sockaddr_un address;
    if (!MakeAddress(path, &address)) {
        SetError(error, ENAMETOOLONG);
        return DatagramSocket();
    }
    DatagramSocket socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) {
        SetError(error, errno);
        return DatagramSocket();
    }
    if (::connect(socket.fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        SetError(error, errno);
        return DatagramSocket();
    }
    return socket;
}

bool DatagramSocket::Send(const void* data, size_t size, int* error) const {
    if (fd_ < 0) {
        SetError(error, EBADF);
        return false;
    }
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
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
        SetError(error, errno);
        return false;
    }
    return static_cast<size_t>(sent) == size;
}

long DatagramSocket::Receive(void* buffer, size_t size, int timeoutMs) const {
    if (fd_ < 0) return -1;
    pollfd waiting{fd_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready <= 0) return -1;
    ssize_t got = ::recv(fd_, buffer, size, 0);
    return got < 0 ? -1 : static_cast<long>(got);
}

}  // namespace platform
