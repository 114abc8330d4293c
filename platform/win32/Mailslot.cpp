// A mailslot name is the system's own path: "\\.\mailslot\NAME".
#include "platform/Mailslot.h"

namespace platform {
namespace {

// Without the escapes this is \\.\mailslot\, 13 characters.
constexpr std::string_view kPrefix = "\\\\.\\mailslot\\";

}  // namespace

std::string MailslotPath(std::string_view mailslotName) {
    // A name shorter than the prefix compares unequal here, so the next substr never starts past
    // the end. The comparison is case-sensitive.
    if (mailslotName.substr(0, kPrefix.size()) != kPrefix) return {};
    const std::string_view name = mailslotName.substr(kPrefix.size());
    // A zero byte would cut the name short once it is passed on as a C string.
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    return std::string(mailslotName);
}

// The error pointer must not be null; it is written only on failure.
DatagramSocket OpenMailslot(std::string_view mailslotName, uint32_t* error) {
    const std::string path = MailslotPath(mailslotName);
    if (path.empty()) {
        *error = kErrorInvalidName;
        return DatagramSocket();
    }
    int failure = 0;
    DatagramSocket slot = DatagramSocket::Connect(path, &failure);
    if (!slot.IsOpen()) *error = static_cast<uint32_t>(failure);
    return slot;
}

DatagramSocket CreateMailslot(std::string_view mailslotName, BindFailure* failure) {
    const std::string path = MailslotPath(mailslotName);
    if (path.empty()) {
        if (failure != nullptr)
            *failure = BindFailure{static_cast<int>(kErrorInvalidName), std::string(mailslotName)};
        return DatagramSocket();
    }
    // The path is already complete, so the base is empty; BindBelow fills the failure record.
    return DatagramSocket::BindBelow(std::string(), path, failure);
}

}  // namespace platform
