/*
 * Each call connects a fresh socket, sends its text as one datagram and closes on return, so a
 * listener may appear or vanish between calls.
 */
#include "platform/DebugOutput.h"

#include "platform/DatagramSocket.h"
#include "platform/SystemRoot.h"
#include "platform/TextConvert.h"

namespace platform {

std::string DebugOutputPath() { return SystemPath("run/qorclient/debug"); }

void OutputDebugText(std::string_view text) {
    DatagramSocket debugger = DatagramSocket::Connect(DebugOutputPath());
    if (!debugger.IsOpen()) return;
    debugger.Send(text.data(), text.size());
}

void OutputDebugTextW(std::u16string_view text) { OutputDebugText(Utf16ToUtf8(text)); }

}  // namespace platform
