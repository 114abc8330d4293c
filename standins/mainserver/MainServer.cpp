// qorclient-mainserver: stands in for the service's main server. It owns the
// mailslot that failed module checks report to and prints every message it
// receives as one line.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mailslot.h"
#include "platform/TextConvert.h"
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
    bool namesUtf8 = false;
    std::string outPath;
};

constexpr const char* kUsage =
    "usage: qorclient-mainserver [--hex | --names-utf8] [--out FILE]\n"
    "Owns the mailslot \\\\.\\mailslot\\QorBus_MainServer under the system root\n"
    "(QORCLIENT_SYSTEM_ROOT, default /) and prints each message it receives as one\n"
    "line on standard output, bytes as received; its own status lines go to\n"
    "standard error. Any local process may write to it. Refuses to start while\n"
    "another server owns it. Stops on SIGINT or SIGTERM and removes its socket\n"
    "file; on SIGHUP it opens FILE again (after a log rotation) and goes on.\n"
    "  --hex         print each message as lower-case hex digits instead\n"
    "  --names-utf8  print the certificate names of a report line (fields 8 and 9,\n"
    "                GBK bytes) as UTF-8, the other fields as received; a byte\n"
    "                that is not GBK is shown as \\xNN\n"
    "  --out FILE    also append each line to FILE\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "Exit status: 0 stopped, 1 the mailslot cannot be bound or FILE opened, 2 bad\n"
    "arguments.\n";

tools::Parsed ParseOptions(int argc, char** argv, Options* options, std::string* why) {
    const std::vector<tools::Option> known = {
        {"hex", false, [options](const std::string&, std::string*) { return options->hex = true; }},
        {"names-utf8", false,
         [options](const std::string&, std::string*) { return options->namesUtf8 = true; }},
        {"out", true,
         [options](const std::string& value, std::string* refused) {
             if (value.empty()) return *refused = "needs a file name", false;
             options->outPath = value;
             return true;
         }},
    };
    std::vector<std::string> operands;
    const tools::Parsed parsed = tools::ParseCommandLine(argc, argv, known, 0, &operands, why);
    if (parsed == tools::Parsed::Run && options->hex && options->namesUtf8)
        return *why = "--hex and --names-utf8 exclude each other", tools::Parsed::Bad;
    return parsed;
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

// GBK bytes as UTF-8; a byte that does not convert is shown as \xNN.
std::string GbkAsUtf8(std::string_view gbk) {
    std::string out;
    while (!gbk.empty()) {
        size_t converted = 0;
        out += platform::GbkToUtf8(gbk, &converted);
        gbk.remove_prefix(converted);
        if (gbk.empty()) break;
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(gbk[0]));
        out += escaped;
        gbk.remove_prefix(1);
    }
    return out;
}

// A report line with its names (fields 8 and 9) as UTF-8. The names are not
// escaped and may hold '|', so they are what lies between the seventh and
// the last separator; the paths before them are UTF-8 already.
std::string NamesAsUtf8(const std::string& line) {
    if (line.rfind("QorModuleCheck|", 0) != 0) return line;
    size_t seventh = 0;
    for (int i = 0; i < 7; ++i) {
        seventh = line.find('|', i == 0 ? 0 : seventh + 1);
        if (seventh == std::string::npos) return line;
    }
    const size_t last = line.rfind('|');
    if (last <= seventh) return line;
    return line.substr(0, seventh + 1) +
           GbkAsUtf8(std::string_view(line).substr(seventh + 1, last - seventh - 1)) +
           line.substr(last);
}

// Where each received message goes: standard output and, if asked, a file.
class LineSink {
public:
    bool Open(const Options& options, std::string* why) {
        hex_ = options.hex;
        namesUtf8_ = options.namesUtf8;
        outPath_ = options.outPath;
        return Reopen(why);
    }

    // The file again under its name: after a rotation moved it away.
    bool Reopen(std::string* why) {
        if (outPath_.empty()) return true;
        if (file_.is_open()) file_.close();
        file_.clear();
        errno = 0;
        file_.open(outPath_, std::ios::out | std::ios::app | std::ios::binary);
        if (file_) return true;
        const int error = errno;  // the stream opens through the C library, which sets it
        *why = "cannot open " + outPath_ + " for appending" +
               (error != 0 ? ": " + tools::ErrnoText(error) : std::string());
        return false;
    }

    void Write(const char* data, std::size_t size) {
        std::string line = hex_ ? ToHex(data, size) : std::string(data, size);
        if (namesUtf8_) line = NamesAsUtf8(line);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        if (!file_.is_open()) return;
        file_.write(line.data(), static_cast<std::streamsize>(line.size()));
        file_.flush();
    }

private:
    bool hex_ = false;
    bool namesUtf8_ = false;
    std::string outPath_;
    std::ofstream file_;
};

// The signals are blocked and collected between receives, so no handler and
// no shared flag are needed. SIGHUP asks for the --out file to be opened
// again, as daemons do after a log rotation.
sigset_t HandledSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// True when a stop signal is pending; a pending SIGHUP reopens the file.
bool StopRequested(const sigset_t& signals, LineSink* sink) {
    timespec now{0, 0};
    for (;;) {
        const int number = sigtimedwait(&signals, nullptr, &now);
        if (number <= 0) return false;
        if (number != SIGHUP) return true;
        std::string why;
        if (!sink->Reopen(&why))
            tools::PrintError(kProgram, why + "; lines go to standard output only");
    }
}

int Serve(const Options& options) {
    LineSink sink;
    std::string why;
    if (!sink.Open(options, &why)) {
        tools::PrintError(kProgram, why);
        return tools::kExitFailure;
    }
    const sigset_t signals = HandledSignals();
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
    // Signals are taken after each receive and before its line is written: a
    // SIGHUP sent before a message always reopens the file first.
    for (bool stop = false; !stop;) {
        long size = slot.Receive(buffer.data(), buffer.size(), kPollMilliseconds);
        stop = StopRequested(signals, &sink);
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
