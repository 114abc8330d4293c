// qorclient-mainserver: stands in for the service's main server. It owns the
// mailslot that failed module checks report to and prints every message it
// receives as one line.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Mailslot.h"
#include "tools/common/BindFailureText.h"
#include "tools/common/CommandLine.h"

namespace {

constexpr const char* kMailslotName = "\\\\.\\mailslot\\QorBus_MainServer";
// Larger than any datagram a local socket accepts by default.
constexpr std::size_t kReceiveBufferSize = 256 * 1024;
// How often the receive loop looks for a stop signal.
constexpr int kPollMilliseconds = 100;
constexpr const char* kProgram = "qorclient-mainserver";

struct Options {
    bool hex = false;
    std::string outPath;
};

constexpr const char* kUsage =
    "usage: qorclient-mainserver [--hex] [--out FILE]\n"
    "Owns the mailslot \\\\.\\mailslot\\QorBus_MainServer under the system root\n"
    "(QORCLIENT_SYSTEM_ROOT, default /) and prints each message it receives as one\n"
    "line on standard output, bytes as received; its own status lines go to\n"
    "standard error. Any local process may write to it. Refuses to start while\n"
    "another server owns it. Stops on SIGINT, SIGTERM or SIGHUP and removes its\n"
    "socket file.\n"
    "  --hex       print each message as lower-case hex digits instead\n"
    "  --out FILE  also append each line to FILE\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "Exit status: 0 stopped, 1 the mailslot cannot be bound or FILE opened, 2 bad\n"
    "arguments.\n";

tools::Parsed ParseOptions(int argc, char** argv, Options* options, std::string* why) {
    const std::vector<tools::Option> known = {
        {"hex", false, [options](const std::string&, std::string*) { return options->hex = true; }},
        {"out", true,
         [options](const std::string& value, std::string* refused) {
             if (value.empty()) return *refused = "needs a file name", false;
             options->outPath = value;
             return true;
         }},
    };
    std::vector<std::string> operands;
    return tools::ParseCommandLine(argc, argv, known, 0, &operands, why);
}

std::string ToHex(const char* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

// Where each received message goes: standard output and, if asked, a file.
class LineSink {
public:
    bool Open(const Options& options, std::string* why) {
        hex_ = options.hex;
        if (options.outPath.empty()) return true;
        errno = 0;
        file_.open(options.outPath, std::ios::out | std::ios::app | std::ios::binary);
        if (file_) return true;
        const int error = errno;  // the stream opens through the C library, which sets it
        *why = "cannot open " + options.outPath + " for appending" +
               (error != 0 ? ": " + tools::ErrnoText(error) : std::string());
        return false;
    }

    void Write(const char* data, std::size_t size) {
        std::string line = hex_ ? ToHex(data, size) : std::string(data, size);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        if (!file_.is_open()) return;
        file_.write(line.data(), static_cast<std::streamsize>(line.size()));
        file_.flush();
    }

private:
    bool hex_ = false;
    std::ofstream file_;
};

// The stop signals are blocked and collected between receives, so no handler
// and no shared flag are needed.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);  // the terminal went away
    return signals;
}

bool StopRequested(const sigset_t& signals) {
    timespec now{0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

int Serve(const Options& options) {
    LineSink sink;
    std::string why;
    if (!sink.Open(options, &why)) {
        tools::PrintError(kProgram, why);
        return tools::kExitFailure;
    }
    const sigset_t signals = StopSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    const std::string path = platform::MailslotPath(kMailslotName);
    platform::BindFailure failure;
    platform::DatagramSocket slot = platform::CreateMailslot(kMailslotName, &failure);
    if (failure.error == EADDRINUSE) {
        tools::PrintError(kProgram, "another main server is bound to " + path);
        return tools::kExitFailure;
    }
    if (!slot.IsOpen()) {
        tools::PrintError(kProgram, BindFailureText(path, failure.error, failure.path));
        return tools::kExitFailure;
    }
    tools::PrintError(kProgram, "listening on " + path);

    std::vector<char> buffer(kReceiveBufferSize);
    while (!StopRequested(signals)) {
        long size = slot.Receive(buffer.data(), buffer.size(), kPollMilliseconds);
        if (size >= 0) sink.Write(buffer.data(), static_cast<std::size_t>(size));
    }
    return tools::kExitOk;  // closing the mailslot removes its socket file, if still its own
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string why;
    const int done =
        tools::FinishParse(ParseOptions(argc, argv, &options, &why), kProgram, kUsage, why);
    if (done >= 0) return done;
    return Serve(options);
}
