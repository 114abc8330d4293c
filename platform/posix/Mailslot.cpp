/*
 * Maps Windows-style mailslot names to sockets in one folder below the system root. MailslotPath
 * checks the name for both sides, and an empty path means it was refused. OpenMailslot connects to
 * that path, while CreateMailslot uses it only as a test and binds by the relative name.
 */
#include "platform/Mailslot.h"

#include <cerrno>

#include "platform/SystemRoot.h"

namespace platform {
namespace {

constexpr std::string_view kPrefix = "\\\\.\\mailslot\\";
constexpr std::string_view kFolder = "run/qorclient/mailslot/";

// The name must stay a single file name in the folder, so separators and dot entries are refused,
// as is a NUL, which would end the path early in a system call.
bool IsSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string MailslotPath(std::string_view mailslotName) {
    // The comparison is exact, case included. The prefix alone leaves an empty name, which
    // IsSafeName refuses.
    if (mailslotName.substr(0, kPrefix.size()) != kPrefix) return {};
    std::string_view name = mailslotName.substr(kPrefix.size());
    if (!IsSafeName(name)) return {};
    return SystemPath(std::string(kFolder) + std::string(name));
}

DatagramSocket OpenMailslot(std::string_view mailslotName, uint32_t* error) {
    std::string path = MailslotPath(mailslotName);
    if (path.empty()) {
        *error = kErrorInvalidName;
        return DatagramSocket();
    }
    int failure = 0;
    DatagramSocket slot = DatagramSocket::Connect(path, &failure);
    if (slot.IsOpen()) return slot;
    // A path nobody owns and a stale socket file are both "no such mailslot".
    bool notFound = failure == ENOENT || failure == ECONNREFUSED || failure == ENOTDIR;
    *error = notFound ? kErrorFileNotFound : static_cast<uint32_t>(failure);
    return slot;
}

DatagramSocket CreateMailslot(std::string_view mailslotName, BindFailure* failure) {
    if (MailslotPath(mailslotName).empty()) {
        if (failure != nullptr) *failure = BindFailure{EINVAL, std::string(mailslotName)};
        return DatagramSocket();
    }
    // A non-empty path has shown that the prefix is there, so this cut stays in range.
    const std::string_view name = mailslotName.substr(kPrefix.size());
    return DatagramSocket::BindBelow(SystemRoot(), std::string(kFolder) + std::string(name),
                                     failure);
}

}  // namespace platform
