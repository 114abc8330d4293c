// qorclient-debugview: watches the library's debugger output live. It owns the
// debugger socket under the system root and prints every string it receives,
// line by line, after the local time of its arrival.

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/DatagramSocket.h"
#include "platform/DebugOutput.h"
#include "tools/common/BindFailureText.h"
#include "tools/common/CommandLine.h"
#include "tools/debugview/DebugLines.h"

namespace {

// Larger than any datagram a local socket accepts by default.
constexpr std::size_t kReceiveBufferSize = 256 * 1024;
// How often the receive loop looks for a stop signal.
constexpr int kPollMilliseconds = 100;
constexpr const char* kProgram = "qorclient-debugview";
constexpr int kExitStopped = tools::kExitOk;
constexpr int kExitCannotBind = tools::kExitFailure;

constexpr const char* kUsage =
    "usage: qorclient-debugview [--help] [--version]\n"
    "Binds the debugger output socket run/qorclient/debug under the system root\n"
    "(QORCLIENT_SYSTEM_ROOT, default /) and prints each string that the library\n"
    "writes there as \"HH:MM:SS.mmm text\" lines, in local time (TZ), on standard\n"
    "output; its own status lines go to standard error. Control characters and\n"
    "bytes that are not UTF-8 show as \\xNN. Any process may write to the socket\n"
    "while the viewer runs; a second viewer is refused. Stops on SIGINT, SIGTERM or\n"
    "SIGHUP, or when its output is closed, and removes its socket file.\n"
    "  --help     show this text\n"
    "  --version  show the program's version\n"
    "Exit status: 0 stopped, 1 the socket cannot be bound, 2 bad arguments.\n";

// The stop signals are blocked and collected between receives, so no handler
// and no shared flag are needed.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

bool StopRequested(const sigset_t& signals) {
    timespec now{0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

std::string NowStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return StampText(local, static_cast<int>(now.tv_nsec / 1000000));
}

// False once standard output is gone (a closed pipe), which ends the viewer.
bool PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int Watch() {
    const sigset_t signals = StopSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // A closed pipe shows as a failed write, so the socket file is still removed.
    signal(SIGPIPE, SIG_IGN);

    const std::string path = platform::DebugOutputPath();
    platform::BindFailure failure;
    platform::DatagramSocket socket = platform::ListenDebugOutput(&failure);
    if (failure.error == EADDRINUSE) {
        tools::PrintError(kProgram, "another viewer is bound to " + path);
        return kExitCannotBind;
    }
    if (!socket.IsOpen()) {
        tools::PrintError(kProgram, BindFailureText(path, failure.error, failure.path));
        return kExitCannotBind;
    }
    tools::PrintError(kProgram, "listening on " + path);

    std::vector<char> buffer(kReceiveBufferSize);
    while (!StopRequested(signals)) {
        const long size = socket.Receive(buffer.data(), buffer.size(), kPollMilliseconds);
        if (size < 0) continue;
        const std::string stamp = NowStamp();
        for (const std::string& line :
             DebugLines(std::string_view(buffer.data(), static_cast<std::size_t>(size)), stamp)) {
            if (!PrintLine(line)) return kExitStopped;
        }
    }
    return kExitStopped;  // closing the socket removes its file, if still its own
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    std::string why;
    const int done = tools::FinishParse(tools::ParseCommandLine(argc, argv, {}, 0, &operands, &why),
                                        kProgram, kUsage, why);
    if (done >= 0) return done;
    return Watch();
}
