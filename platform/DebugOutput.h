#pragma once
#include <string>
#include <string_view>

#include "platform/DatagramSocket.h"

namespace platform {

// The debugger output: each string is one datagram to the socket
// SystemPath("run/qorclient/debug"), which a debugger (a test, or the viewer
// tool) binds. With nobody listening the string goes nowhere.
void OutputDebugText(std::string_view text);
// UTF-16 strings travel as UTF-8.
void OutputDebugTextW(std::u16string_view text);

std::string DebugOutputPath();

// The debugger's side: binds the debugger socket, open to every local writer,
// as DatagramSocket::BindBelow the system root does.
DatagramSocket ListenDebugOutput(BindFailure* failure = nullptr);

}  // namespace platform
