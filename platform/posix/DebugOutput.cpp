/*
 * Carries debug text to a listener over a local datagram socket below the system root. Each
 * message makes its own connection, so a listener may come or go between messages, and text is
 * dropped when nobody is listening.
 */
#include "platform/DebugOutput.h"

#include "platform/DatagramSocket.h"
#include "platform/SystemRoot.h"
#include "platform/TextConvert.h"

namespace platform {

namespace {

constexpr const char* kDebugSocket = "run/qorclient/debug";

}  // namespace

std::string DebugOutputPath() { return SystemPath(kDebugSocket); }

DatagramSocket ListenDebugOutput(BindFailure* failure) {
    return DatagramSocket::BindBelow(SystemRoot(), kDebugSocket, failure);
}

void OutputDebugText(std::string_view text) {
    DatagramSocket debugger = DatagramSocket::Connect(DebugOutputPath());
    if (!debugger.IsOpen()) return;
    debugger.Send(text.data(), text.size());
}

void OutputDebugTextW(std::u16string_view text) { OutputDebugText(Utf16ToUtf8(text)); }

}  // namespace platform
