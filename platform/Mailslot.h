#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DatagramSocket.h"

namespace platform {

// Error numbers of the facilities we stand in for, as the callers report them.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorInvalidName = 123;

// A mailslot "\\.\mailslot\NAME" is the datagram socket
// SystemPath("run/qorclient/mailslot/NAME"). Returns an empty path for a name
// that is not of that form or would leave the mailslot folder.
std::string MailslotPath(std::string_view mailslotName);

// Opens an existing mailslot for writing. Nobody bound: not open, and *error
// is kErrorFileNotFound; other failures give the system error number.
DatagramSocket OpenMailslot(std::string_view mailslotName, uint32_t* error);

// The owner's side (the main server): binds the mailslot, open to every local
// writer, as DatagramSocket::BindBelow the system root does.
DatagramSocket CreateMailslot(std::string_view mailslotName, BindFailure* failure = nullptr);

}  // namespace platform
